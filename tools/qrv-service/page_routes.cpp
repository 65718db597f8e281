#include "page_routes.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "html_text.h"
#include "json_text.h"
#include "pages/plain_page.h"
#include "pages/signin_page.h"
#include "query.h"
#include "ticket_cookie.h"

namespace qrv_service {

namespace {

using PageMaker = std::function<std::string(const httplib::Request&, httplib::Response&)>;

// What the plug-in puts into the page's query.
constexpr const char* kClientParameters[] = {"al", "an", "av", "cv", "isEnterp"};

std::string ClientJson(const httplib::Request& request) {
  Json::Value client(Json::objectValue);
  for (const char* name : kClientParameters) {
    if (const std::optional<std::string> value = QueryParameter(request.target, name)) {
      client[name] = *value;
    }
  }
  return ToJsonText(client);
}

std::string SignInPage(const httplib::Request& request, httplib::Response&) {
  return SignInPageHtml(ClientJson(request), TicketOf(request).value_or(""));
}

// The Host header without its port; an IPv6 literal keeps its brackets.
std::string HostName(const httplib::Request& request) {
  const std::string host = request.get_header_value("Host");
  const std::size_t colon = host.rfind(':');
  const std::size_t bracket = host.rfind(']');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) return host;
  return host.substr(0, colon);
}

// The same service under the other loopback name, so that the browser sees another origin.
std::string OtherOrigin(const httplib::Request& request, bool tls) {
  const std::string other = HostName(request) == "localhost" ? "127.0.0.1" : "localhost";
  return std::string(tls ? "https" : "http") + "://" + other + ":" +
         std::to_string(request.local_port);
}

std::string Forward(const std::string& target) {
  return PlainPageHtml("Away", "<script>location.replace(" + ToJsonText(Json::Value(target)) +
                                   ");</script>");
}

void AddPage(httplib::Server& server, const ServiceContext& context, const std::string& path,
             PageMaker make) {
  server.Get(path, [context, path, make = std::move(make)](const httplib::Request& request,
                                                          httplib::Response& response) {
    context.control.CountPageRequest(path);
    // A cached page would show a stale ticket and hide the request from the counts.
    response.set_header("Cache-Control", "no-store");
    response.set_content(make(request, response), "text/html; charset=utf-8");
  });
}

PageMaker Plain(std::string title, std::string bodyHtml) {
  return [title = std::move(title), bodyHtml = std::move(bodyHtml)](const httplib::Request&,
                                                                    httplib::Response&) {
    return PlainPageHtml(title, bodyHtml);
  };
}

// The page with a script of the test's at the end of its body.
std::string WithScript(const std::string& page, const std::string& script) {
  const std::size_t end = page.rfind("</body>");
  return end == std::string::npos ? page + script : page.substr(0, end) + script + page.substr(end);
}

// The sign-in page as a user would fill it in: the e-mail address and password from the path are
// typed into the form and the form is sent once the page has loaded; `first` runs before that and
// may return to leave the form alone. For unattended runs of the whole sign-in (tests, the demo).
std::string FilledSignInPage(const httplib::Request& request, httplib::Response& response,
                             const std::string& first = {}) {
  const std::string page = SignInPage(request, response);
  const std::string script =
      "<script>\nwindow.addEventListener(\"load\", () => {\n" + first +
      "  document.getElementById(\"email\").value = " + ToJsonText(Json::Value(request.matches[1].str())) + ";\n"
      "  document.getElementById(\"password\").value = " + ToJsonText(Json::Value(request.matches[2].str())) + ";\n"
      "  setTimeout(() => document.getElementById(\"signin\").click(), 300);\n"
      "});\n</script>\n";
  return WithScript(page, script);
}

// The filled sign-in page that first makes a bridge call of 50 MB, more than the dialog can pass
// on: it signs in only when that call has come back with the empty text.
std::string OversizedCallSignInPage(const httplib::Request& request, httplib::Response& response) {
  return FilledSignInPage(request, response,
                          "  const big = \"x\".repeat(50 << 20);\n"
                          "  if (window.external.DispatchFun(\"\", \"IsRemember\", big) !== \"\") return;\n");
}

// The sign-in page that reports, as its title, the size of its CSS viewport and whether the
// whole form lies inside it: what the dialog's zoom makes of the page at each screen scale.
std::string ViewportSignInPage(const httplib::Request& request, httplib::Response& response) {
  const std::string page = SignInPage(request, response);
  const std::string script =
      "<script>\nwindow.addEventListener(\"load\", () => {\n"
      "  const form = document.getElementById(\"signin\").getBoundingClientRect();\n"
      "  const fits = form.right <= innerWidth && form.bottom <= innerHeight;\n"
      "  document.title = \"viewport \" + innerWidth + \"x\" + innerHeight + (fits ? \" fits\" : \" cut\");\n"
      "});\n</script>\n";
  return WithScript(page, script);
}

// The sign-in page that tells when it was first drawn, for a screen that cannot be watched from
// outside: the second animation frame after its body is read comes once the first frame is drawn,
// and then it asks for /cas/painted/seen, whose time the service records as it does a page's.
std::string PaintReportingSignInPage(const httplib::Request& request, httplib::Response& response) {
  return WithScript(SignInPage(request, response),
                    "<script>\nrequestAnimationFrame(() => requestAnimationFrame(() =>\n"
                    "  fetch(\"/cas/painted/seen\", {cache: \"no-store\"})));\n</script>\n");
}

// A page that asks for everything the bridge refuses or hands to the host, then ends the dialog
// with a sign-in that names no host: new windows both ways, web pages of every kind.
constexpr char kExercisePage[] = R"page(<!DOCTYPE html>
<html><head><title>Exercise</title></head><body>
<a id="blank" href="/cas/help" target="_blank">help</a>
<script>
window.addEventListener("load", () => {
  for (const address of ["file:///etc/passwd", "javascript:void(0)", "qrv-custom://x", "smb://h/s"]) {
    window.open(address);
  }
  window.open("/cas/help?opened=1");
  for (let i = 0; i < 10; ++i) window.open("/cas/help?burst=" + i);
  setTimeout(() => document.getElementById("blank").click(), 700);
  const call = (command, data) => window.external.DispatchFun("", command, data);
  call("openWebPage", "mailto:support@example.test");
  // Half a second after the click: what reaches the host or the desktop is spaced so.
  setTimeout(() => call("openWebPage", location.origin + "/cas/terms"), 1300);
  setTimeout(() => call("SetUserIdAndUserToken", JSON.stringify({login_host: ""})), 1600);
});
</script></body></html>)page";

// A page that asks, 30 times each and as fast as it can, for every action that reaches the host
// or the desktop, then ends the dialog with a sign-in that names no host.
constexpr char kBurstPage[] = R"page(<!DOCTYPE html>
<html><head><title>Burst</title></head><body>
<script>
window.addEventListener("load", () => {
  const call = (command, data) => window.external.DispatchFun("", command, data);
  const answers = [];
  for (let i = 0; i < 30; ++i) {
    answers.push(call("ClickForgetPassword", ""));
    answers.push(call("openWebPage", location.origin + "/cas/terms?burst=" + i));
    window.open("/cas/help?burst=" + i);
  }
  document.title = "answers " + answers.filter((a) => a === "TRUE").length;
  setTimeout(() => call("SetUserIdAndUserToken", JSON.stringify({login_host: ""})), 1200);
});
</script></body></html>)page";

// A page elsewhere that asks for a new window by itself, and a link over the whole page that a
// user's click opens in a new window.
constexpr char kPopupsPage[] = R"(<!DOCTYPE html>
<html><head><title>Popups</title></head><body style="margin:0">
<a href="/cas/help?clicked=1" target="_blank"
   style="display:block;position:fixed;left:0;top:0;right:0;bottom:0">Help</a>
<script>
window.addEventListener("load", () => window.open("/cas/help?unasked=1"));
</script></body></html>)";

}  // namespace

// A page that takes a while to finish loading, and has no title until then: it counts the keys
// and clicks it is given meanwhile, and once loaded names them in its title, which it keeps up
// to date from then on.
constexpr char kSlowPageStart[] = R"page(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin:24px">
<input id="field" autofocus style="width:300px">
<script>
let keys = 0, clicks = 0, loaded = false;
const show = () => { document.title = "keys " + keys + " clicks " + clicks; };
addEventListener("keydown", () => { ++keys; if (loaded) show(); }, true);
addEventListener("mousedown", () => { ++clicks; if (loaded) show(); }, true);
</script>
)page";
constexpr char kSlowPageEnd[] = "<script>loaded = true; show();</script></body></html>\n";
constexpr auto kSlowPageHold = std::chrono::milliseconds(2500);

void AddSlowPage(httplib::Server& server, const ServiceContext& context) {
  server.Get("/cas/slow-finish", [context](const httplib::Request&, httplib::Response& response) {
    context.control.CountPageRequest("/cas/slow-finish");
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider("text/html; charset=utf-8",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            if (!sink.write(kSlowPageStart, sizeof kSlowPageStart - 1)) return false;
                                            std::this_thread::sleep_for(kSlowPageHold);
                                            if (!sink.write(kSlowPageEnd, sizeof kSlowPageEnd - 1)) return false;
                                            sink.done();
                                            return true;
                                          });
  });
}

void AddPageRoutes(httplib::Server& server, const ServiceContext& context, bool tls) {
  AddSlowPage(server, context);
  AddPage(server, context, "/cas/login", SignInPage);
  AddPage(server, context, "/other/login", SignInPage);
  AddPage(server, context, R"(/cas/filled/([^/]+)/([^/]+))",
          [](const httplib::Request& request, httplib::Response& response) {
            return FilledSignInPage(request, response);
          });
  AddPage(server, context, R"(/cas/oversized/([^/]+)/([^/]+))", OversizedCallSignInPage);
  AddPage(server, context, "/cas/viewport", ViewportSignInPage);
  AddPage(server, context, "/cas/painted", PaintReportingSignInPage);
  AddPage(server, context, "/cas/painted/seen", Plain("Seen", ""));
  // The address's query as the page's title: what the dialog asked for.
  AddPage(server, context, "/cas/query-title",
          Plain("Query", "<script>document.title = \"query \" + location.search;</script>"));
  // Sends the browser on to the filled sign-in page under the other loopback name: a page of
  // another host that tries to sign in through the bridge.
  AddPage(server, context, R"(/cas/away/([^/]+)/([^/]+))",
          [tls](const httplib::Request& request, httplib::Response&) {
            return Forward(OtherOrigin(request, tls) + "/cas/filled/" + request.matches[1].str() +
                           "/" + request.matches[2].str());
          });
  AddPage(server, context, "/cas/exercise",
          [](const httplib::Request&, httplib::Response&) { return std::string(kExercisePage); });
  AddPage(server, context, "/cas/burst",
          [](const httplib::Request&, httplib::Response&) { return std::string(kBurstPage); });
  AddPage(server, context, "/cas/popups",
          [](const httplib::Request&, httplib::Response&) { return std::string(kPopupsPage); });
  // Sends the browser on to a page of this service under the other loopback name, or to one on
  // another port of the same name: pages that are not the service's own.
  AddPage(server, context, "/cas/elsewhere(/.*)",
          [tls](const httplib::Request& request, httplib::Response&) {
            return Forward(OtherOrigin(request, tls) + request.matches[1].str());
          });
  AddPage(server, context, R"(/cas/port/(\d+)(/.*))",
          [tls](const httplib::Request& request, httplib::Response&) {
            return Forward(std::string(tls ? "https" : "http") + "://" + HostName(request) + ":" +
                           request.matches[1].str() + request.matches[2].str());
          });
  AddPage(server, context, "/cas/framed",
          [tls](const httplib::Request& request, httplib::Response&) {
            const std::string source = OtherOrigin(request, tls) + "/other/login";
            return PlainPageHtml(
                "Sign in (framed)",
                "<p>The form below comes from another origin.</p>\n<iframe id=\"other-frame\" "
                "src=\"" + HtmlEscape(source) + "\" title=\"Sign-in form\"></iframe>");
          });
  AddPage(server, context, "/cas/forget",
          Plain("Forgotten password",
                "<p>Write to <a href=\"mailto:support@example.test\">support@example.test</a> "
                "from the address you signed up with, and we will send you a new password.</p>"));
  AddPage(server, context, "/cas/logout",
          [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", ExpiredTicketCookie());
            return PlainPageHtml("Signed out",
                                 "<p>You have signed out of Quorvault.</p>\n"
                                 "<p><a id=\"signin-again\" href=\"/cas/login\">Sign in</a></p>");
          });
  AddPage(server, context, "/cas/help",
          Plain("Help", "<p>Sign in with the e-mail address and password of your Quorvault "
                        "account.</p>"));
  AddPage(server, context, "/cas/terms",
          Plain("Terms of use", "<p>The local Quorvault service is for testing only.</p>"));
}

}  // namespace qrv_service
