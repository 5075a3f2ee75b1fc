#include "relay/signin/gtk_session.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "relay/signin/sign_in_rules.hpp"

// GTK keeps its toplevel windows alive in its own list; this only names one.
struct relay::signin::AnchorWindow {
  GtkWindow* window = nullptr;
};

namespace relay::signin {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using NetworkSessionPtr = std::unique_ptr<WebKitNetworkSession, GObjectUnref>;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// `base`/relay/web, created owner-only; absent when it cannot be made private.
std::optional<std::string> makePrivateWebFolder(const gchar* base) {
  GCharPtr path(g_build_filename(base, "relay", "web", nullptr));
  if (g_mkdir_with_parents(path.get(), 0700) != 0) return std::nullopt;
  // An existing folder keeps whatever mode it had; browser data stays private.
  if (g_chmod(path.get(), 0700) != 0) return std::nullopt;
  return std::string(path.get());
}

// A persistent network session whose cookies live in SQLite under the data
// folder, or an ephemeral one when asked. Null when the folders cannot be made.
NetworkSessionPtr makeNetworkSession(bool ephemeral) {
  if (ephemeral) return NetworkSessionPtr(webkit_network_session_new_ephemeral());
  const auto dataFolder = makePrivateWebFolder(g_get_user_data_dir());
  const auto cacheFolder = makePrivateWebFolder(g_get_user_cache_dir());
  if (!dataFolder || !cacheFolder) return nullptr;
  NetworkSessionPtr session(webkit_network_session_new(dataFolder->c_str(), cacheFolder->c_str()));
  GCharPtr cookies(g_build_filename(dataFolder->c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_network_session_get_cookie_manager(session.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return session;
}

// The URL a navigation or new-window decision is about, or null for other
// decisions (responses).
const gchar* requestedUri(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return nullptr;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

class GtkWebAuthSession final : public WebAuthSession {
 public:
  GtkWebAuthSession(std::string authUrl, std::string callbackScheme, SessionCompletion completion,
                    bool displayOpen)
      : authUrl_(std::move(authUrl)),
        callbackScheme_(std::move(callbackScheme)),
        completion_(std::move(completion)),
        displayOpen_(displayOpen) {}

  void setPresentationContextProvider(PresentationContextProviding* provider) override {
    provider_ = provider;
  }

  void setPrefersEphemeralWebBrowserSession(bool ephemeral) override { ephemeral_ = ephemeral; }

  bool start() override {
    if (started_ || !displayOpen_ || !isUsableAuthUrl(authUrl_) ||
        !isUsableCallbackScheme(callbackScheme_)) {
      return false;
    }
    networkSession_ = makeNetworkSession(ephemeral_);
    if (!networkSession_) return false;
    started_ = true;
    AnchorWindow* anchor = provider_ ? provider_->presentationAnchor(*this) : nullptr;
    buildWindow(anchor);
    connectSignals();
    webkit_web_view_load_uri(view_, authUrl_.c_str());
    gtk_window_present(window_);
    return true;
  }

 private:
  void buildWindow(AnchorWindow* anchor) {
    const std::string title = headerTitle(authUrl_);
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_default_size(window_, 520, 680);
    // Only a shown anchor means anything to a window manager.
    if (anchor && anchor->window && gtk_widget_get_visible(GTK_WIDGET(anchor->window))) {
      gtk_window_set_transient_for(window_, anchor->window);
    }

    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), gtk_label_new(title.c_str()));
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), FALSE);
    cancelButton_ = gtk_button_new_with_label("Cancel");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), cancelButton_);
    gtk_window_set_titlebar(window_, header);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession_.get(), nullptr));
    gtk_window_set_child(window_, GTK_WIDGET(view_));

    // Capture phase, so Escape cancels before the page sees the key.
    keyController_ = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keyController_, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(window_), keyController_);
  }

  void connectSignals() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicyCallback), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(webProcessTerminatedCallback),
                     this);
    g_signal_connect(window_, "close-request", G_CALLBACK(closeRequestCallback), this);
    g_signal_connect(cancelButton_, "clicked", G_CALLBACK(cancelClickedCallback), this);
    g_signal_connect(keyController_, "key-pressed", G_CALLBACK(keyPressedCallback), this);
  }

  // Delivers the end of the session once; whatever comes after is ignored.
  void finish(std::optional<std::string> callbackUrl, std::optional<std::string> error) {
    if (finished_) return;
    finished_ = true;
    completion_(std::move(callbackUrl), std::move(error));
  }

  void cancel() { finish(std::nullopt, kUserCanceledDescription); }

  static gboolean decidePolicyCallback(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebAuthSession*>(data);
    const gchar* uri = requestedUri(decision, type);
    if (!uri) return FALSE;
    switch (decideNavigation(uri, self->callbackScheme_)) {
      case NavigationVerdict::load:
        return FALSE;
      case NavigationVerdict::ignore:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case NavigationVerdict::endSession:
        // The callback is for the host, not for the web view to load.
        webkit_policy_decision_ignore(decision);
        self->finish(std::string(uri), std::nullopt);
        return TRUE;
    }
    return FALSE;
  }

  // Without its web process the window shows nothing the user could sign in
  // with; ending the session beats leaving a blank window open.
  static void webProcessTerminatedCallback(WebKitWebView* /*view*/,
                                           WebKitWebProcessTerminationReason /*reason*/,
                                           gpointer data) {
    static_cast<GtkWebAuthSession*>(data)->finish(std::nullopt,
                                                  "The sign-in page stopped working unexpectedly.");
  }

  // The window stays; the answer ends the process.
  static gboolean closeRequestCallback(GtkWindow* /*window*/, gpointer data) {
    static_cast<GtkWebAuthSession*>(data)->cancel();
    return TRUE;
  }

  static void cancelClickedCallback(GtkButton* /*button*/, gpointer data) {
    static_cast<GtkWebAuthSession*>(data)->cancel();
  }

  static gboolean keyPressedCallback(GtkEventControllerKey* /*controller*/, guint keyval,
                                     guint /*keycode*/, GdkModifierType /*state*/, gpointer data) {
    if (keyval != GDK_KEY_Escape) return FALSE;
    static_cast<GtkWebAuthSession*>(data)->cancel();
    return TRUE;
  }

  std::string authUrl_;
  std::string callbackScheme_;
  SessionCompletion completion_;
  bool displayOpen_;
  PresentationContextProviding* provider_ = nullptr;
  bool ephemeral_ = false;
  bool started_ = false;
  bool finished_ = false;
  NetworkSessionPtr networkSession_;
  // Owned by GTK's toplevel list, which keeps them until the process ends.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* cancelButton_ = nullptr;
  GtkEventController* keyController_ = nullptr;
};

class GtkSessionPlatform final : public SessionPlatform {
 public:
  void activateApplication() override { displayOpen_ = gtk_init_check(); }

  std::unique_ptr<WebAuthSession> makeSession(std::string authUrl, std::string callbackScheme,
                                              SessionCompletion completion) override {
    return std::make_unique<GtkWebAuthSession>(std::move(authUrl), std::move(callbackScheme),
                                               std::move(completion), displayOpen_);
  }

  AnchorWindow* keyWindow() override {
    for (GtkWindow* window : toplevels()) {
      if (gtk_window_is_active(window)) return anchorFor(window);
    }
    return nullptr;
  }

  std::vector<AnchorWindow*> windows() override {
    std::vector<AnchorWindow*> anchors;
    for (GtkWindow* window : toplevels()) anchors.push_back(anchorFor(window));
    return anchors;
  }

  AnchorWindow* makeWindow() override {
    if (!displayOpen_) return nullptr;
    return anchorFor(GTK_WINDOW(gtk_window_new()));
  }

  void runMainLoop() override {
    // Nothing quits this loop: the answer ends the process from inside it.
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                  g_main_loop_unref);
    g_main_loop_run(loop.get());
  }

 private:
  std::vector<GtkWindow*> toplevels() const {
    std::vector<GtkWindow*> windows;
    if (!displayOpen_) return windows;
    GListModel* list = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(list);
    for (guint i = 0; i < count; ++i) {
      gpointer item = g_list_model_get_item(list, i);
      windows.push_back(GTK_WINDOW(item));
      g_object_unref(item);  // the toplevel list keeps its own reference
    }
    return windows;
  }

  AnchorWindow* anchorFor(GtkWindow* window) {
    for (const auto& anchor : anchors_) {
      if (anchor->window == window) return anchor.get();
    }
    anchors_.push_back(std::make_unique<AnchorWindow>(AnchorWindow{window}));
    return anchors_.back().get();
  }

  bool displayOpen_ = false;
  std::vector<std::unique_ptr<AnchorWindow>> anchors_;
};

}  // namespace

std::unique_ptr<SessionPlatform> makeGtkSessionPlatform() {
  return std::make_unique<GtkSessionPlatform>();
}

}  // namespace relay::signin
