#include "relay/signin/gtk_session.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "relay/signin/private_storage.hpp"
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

struct FeatureListUnref {
  void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};
using FeatureListPtr = std::unique_ptr<WebKitFeatureList, FeatureListUnref>;

// `base`/relay/web.
std::string webFolder(const gchar* base) {
  GCharPtr path(g_build_filename(base, "relay", "web", nullptr));
  return path.get();
}

// A persistent network session whose cookies live in SQLite under the data
// folder, or an ephemeral one when asked. Null when the folders cannot be
// made private (or are another user's) or the cookie file cannot be.
NetworkSessionPtr makeNetworkSession(bool ephemeral) {
  if (ephemeral) return NetworkSessionPtr(webkit_network_session_new_ephemeral());
  const std::string dataFolder = webFolder(g_get_user_data_dir());
  const std::string cacheFolder = webFolder(g_get_user_cache_dir());
  GCharPtr cookies(g_build_filename(dataFolder.c_str(), "cookies.sqlite", nullptr));
  // Checked on every start: earlier runs or other programs may have left
  // them open to others.
  if (!makePrivateFolder(dataFolder) || !makePrivateFolder(cacheFolder) ||
      !makeOwnFilePrivate(cookies.get())) {
    return nullptr;
  }
  NetworkSessionPtr session(webkit_network_session_new(dataFolder.c_str(), cacheFolder.c_str()));
  webkit_cookie_manager_set_persistent_storage(
      webkit_network_session_get_cookie_manager(session.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return session;
}

// Keeps a main-frame redirect in the content process that received it, so
// that the main resource's sent-request signal carries the redirect response
// and its Location as the provider wrote it. With process swapping, a
// redirect to another site (a custom scheme is one) restarts as a fresh load
// of the followed URL, from which the network layer has dropped any user-info.
void keepRedirectsInOneProcess(WebKitSettings* settings) {
  const FeatureListPtr features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "ProcessSwapOnCrossSiteNavigation") ==
        0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
}

// The Location header of a redirect response, or absent.
std::optional<std::string_view> locationOf(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* location = headers ? soup_message_headers_get_one(headers, "Location") : nullptr;
  if (!location) return std::nullopt;
  return location;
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
    // What WebKit and its helper processes (which inherit the mask) write for
    // the sign-in (cookies, caches, site storage) is the user's alone.
    ::umask(077);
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
    keepRedirectsInOneProcess(webkit_web_view_get_settings(view_));
    gtk_window_set_child(window_, GTK_WIDGET(view_));

    // Capture phase, so Escape cancels before the page sees the key.
    keyController_ = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keyController_, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(window_), keyController_);
  }

  void connectSignals() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicyCallback), this);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(resourceLoadStartedCallback), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(loadChangedCallback), this);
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
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<GtkWebAuthSession*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A decision names neither the frame a navigation is for nor the frame
    // that asked for it. Only a user's click (in the page or in a frame of it)
    // gets a new window asked for, and such a click may as well navigate the
    // main frame, so a new window for the callback still ends the session.
    const NavigationTarget target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                        ? NavigationTarget::newWindow
                                        : NavigationTarget::frame;
    switch (decideNavigation(uri, self->callbackScheme_, target)) {
      case NavigationVerdict::load:
      case NavigationVerdict::endIfMainFrame:  // see resourceLoadStartedCallback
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

  // The view's main resource is its main frame's document, so this is where
  // a navigation shows whose it is: the main frame's navigation to the
  // callback ends the session as its load starts, before WebKit fails it as a
  // scheme it cannot show. A frame's goes on to fail like any load there.
  static void resourceLoadStartedCallback(WebKitWebView* view, WebKitWebResource* resource,
                                          WebKitURIRequest* request, gpointer data) {
    if (resource != webkit_web_view_get_main_resource(view)) return;
    auto* self = static_cast<GtkWebAuthSession*>(data);
    g_signal_connect(resource, "sent-request", G_CALLBACK(sentRequestCallback), self);
    const gchar* uri = webkit_uri_request_get_uri(request);
    if (endsSession(uri, self->callbackScheme_)) self->finish(std::string(uri), std::nullopt);
  }

  // A server redirect of the main frame's document to the callback.
  static void sentRequestCallback(WebKitWebResource* resource, WebKitURIRequest* request,
                                  WebKitURIResponse* redirectedResponse, gpointer data) {
    auto* self = static_cast<GtkWebAuthSession*>(data);
    if (!redirectedResponse || resource != webkit_web_view_get_main_resource(self->view_)) return;
    const gchar* uri = webkit_uri_request_get_uri(request);
    if (!endsSession(uri, self->callbackScheme_)) return;
    self->finish(callbackUrlOfRedirect(uri, locationOf(redirectedResponse), self->callbackScheme_),
                 std::nullopt);
  }

  // WebKit stops the content process for some loads (a redirect to a local
  // file, in any frame), and a content process may crash. The window then
  // shows the failure with a way to start again, and the session goes on.
  // Only when not even that page can be shown does the session end: without
  // a content process the window has nothing to sign in with.
  static void webProcessTerminatedCallback(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason /*reason*/,
                                           gpointer data) {
    auto* self = static_cast<GtkWebAuthSession*>(data);
    if (self->stoppedPagePending_) {
      self->finish(std::nullopt, std::string(kPageStoppedDescription));
      return;
    }
    self->stoppedPagePending_ = true;
    const std::string page = stoppedPageHtml(self->authUrl_);
    webkit_web_view_load_alternate_html(view, page.c_str(), "about:blank", nullptr);
  }

  // Any page shown proves a working content process again.
  static void loadChangedCallback(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) {
      static_cast<GtkWebAuthSession*>(data)->stoppedPagePending_ = false;
    }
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
  // From showing the stopped page after the content process ended until a
  // page commits.
  bool stoppedPagePending_ = false;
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
