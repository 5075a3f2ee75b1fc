#include "relay/consent_window.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace relay {
namespace {

struct DialogState {
  GtkWindow* window = nullptr;  // owned by GTK's toplevel list until destroyed
  consent::HelperExit result = consent::HelperExit::dismissed;
  bool done = false;
};

GLogWriterOutput silentWriterCallback(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

void silentPrintCallback(const gchar*) {}

void silenceLogging() {
  g_log_set_writer_func(silentWriterCallback, nullptr, nullptr);
  g_set_print_handler(silentPrintCallback);
  g_set_printerr_handler(silentPrintCallback);
}

// Process names may be in any encoding; labels need UTF-8.
std::string validUtf8(const std::string& text) {
  const std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())), g_free);
  return valid.get();
}

void choose(DialogState& state, consent::HelperExit result) {
  state.result = result;
  state.done = true;
  gtk_window_destroy(state.window);
}

void allowCallback(GtkButton*, gpointer data) {
  choose(*static_cast<DialogState*>(data), consent::HelperExit::allow);
}

void dontAllowCallback(GtkButton*, gpointer data) {
  choose(*static_cast<DialogState*>(data), consent::HelperExit::deny);
}

// The window manager's close button, WM_DELETE_WINDOW, or Escape: no choice.
gboolean closeRequestCallback(GtkWindow*, gpointer data) {
  static_cast<DialogState*>(data)->done = true;
  return FALSE;
}

GtkWidget* newLabel(const std::string& text, bool heading) {
  GtkWidget* label = gtk_label_new(text.c_str());  // plain text: names are not markup
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  if (heading) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
  }
  return label;
}

void addEscapeShortcut(GtkWindow* window) {
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(window), shortcuts);
}

// Builds the window and connects all of its signals to `state`.
void buildDialog(DialogState& state, const ConsentTexts& texts) {
  state.window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(state.window, texts.title.c_str());
  gtk_window_set_resizable(state.window, FALSE);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  for (auto setMargin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom,
                         gtk_widget_set_margin_start, gtk_widget_set_margin_end}) {
    setMargin(content, 18);
  }
  gtk_box_append(GTK_BOX(content), newLabel(texts.heading, true));
  gtk_box_append(GTK_BOX(content), newLabel(texts.body, false));

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* dontAllow = gtk_button_new_with_label("Don't Allow");
  GtkWidget* allow = gtk_button_new_with_label("Allow");
  gtk_box_append(GTK_BOX(buttons), dontAllow);
  gtk_box_append(GTK_BOX(buttons), allow);
  gtk_box_append(GTK_BOX(content), buttons);
  gtk_window_set_child(state.window, content);

  g_signal_connect(dontAllow, "clicked", G_CALLBACK(dontAllowCallback), &state);
  g_signal_connect(allow, "clicked", G_CALLBACK(allowCallback), &state);
  g_signal_connect(state.window, "close-request", G_CALLBACK(closeRequestCallback), &state);
  addEscapeShortcut(state.window);

  // Refusing is what a stray Return or Space does.
  gtk_window_set_default_widget(state.window, dontAllow);
  gtk_window_set_focus(state.window, dontAllow);
}

}  // namespace

consent::HelperExit showConsentDialog(ConsentRequest request) {
  silenceLogging();
  // Two labels and two buttons gain nothing from GL, whose setup (shader
  // compilation, on software renderers above all) is most of the start-up
  // time. A renderer chosen in the environment still wins.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  if (!gtk_init_check()) return consent::HelperExit::failed;
  request.program = validUtf8(request.program);
  request.parent = validUtf8(request.parent);

  DialogState state;
  buildDialog(state, consentTexts(request));
  gtk_window_present(state.window);
  while (!state.done) g_main_context_iteration(nullptr, TRUE);
  return state.result;
}

}  // namespace relay
