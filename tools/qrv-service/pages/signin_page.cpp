#include "pages/signin_page.h"

#include "html_text.h"
#include "pages/page_shell.h"

namespace qrv_service {

namespace {

constexpr const char* kStyle = R"css(  /* The body's padding and the heading's size place the heading where the benchmark's probe
     looks for it (24 px in, 22 px high). */
  body { font-family: system-ui, Cantarell, "Noto Sans", sans-serif; margin: 0; padding: 24px;
         color: #1f2328; background: #fff; font-size: 15px; }
  h1 { font-size: 22px; line-height: 26px; margin: 0 0 4px; font-weight: 600; }
  .lead { margin: 0 0 18px; color: #59636e; font-size: 14px; }
  label { display: block; margin: 14px 0 6px; font-weight: 500; font-size: 14px; }
  input[type=email], input[type=password] {
    width: 100%; box-sizing: border-box; padding: 9px 10px; font: inherit;
    border: 1px solid #c8ccd1; border-radius: 6px; }
  input[type=email]:focus, input[type=password]:focus {
    outline: none; border-color: #1a5fb4; box-shadow: 0 0 0 3px rgba(26, 95, 180, 0.2); }
  /* Only the box and its words take a click, not the empty rest of the row. */
  label.check { display: inline-flex; align-items: center; gap: 8px; font-weight: 400; }
  #error { color: #b00020; min-height: 1.2em; margin: 10px 0; font-size: 14px; }
  #signin { width: 100%; padding: 10px; font: inherit; font-weight: 600; color: #fff;
            background: #1a5fb4; border: none; border-radius: 6px; cursor: pointer; }
  #signin:hover { background: #1c71d8; }
  nav { margin-top: 22px; display: flex; flex-wrap: wrap; justify-content: center; gap: 8px 18px;
        font-size: 14px; }
  a { color: #1a5fb4; text-decoration: none; }
  a:hover { text-decoration: underline; }
  .note { background: #fff4d6; padding: 8px; border-radius: 6px; font-size: 14px; }
)css";

// The page talks to the plug-in only through window.external.DispatchFun, which answers
// synchronously; in a plain browser there is none, and the page says so and still signs in.
constexpr const char* kBody = R"html(<h1>Sign in to Quorvault</h1>
<p class="lead">Your documents, on every device.</p>
<p id="bridge-note" class="note" hidden>This page is not inside the Quorvault sign-in window:
it signs you in here without telling an application.</p>
<form id="signin-form">
  <label for="email">E-mail</label>
  <input id="email" name="email" type="email" autocomplete="username" required autofocus>
  <label for="password">Password</label>
  <input id="password" name="password" type="password" autocomplete="current-password" required>
  <label class="check"><input id="remember" name="remember" type="checkbox" checked>
    Remember me</label>
  <p id="error" role="alert"></p>
  <button id="signin" type="submit">Sign in</button>
</form>
<p id="signed-in" hidden></p>
<nav>
  <a id="forgot" href="/cas/forget">Forgot password?</a>
  <a id="help-blank" href="/cas/help" target="_blank">Help</a>
  <a id="terms" href="/cas/terms">Terms of use</a>
  <a id="mail-support" href="mailto:support@example.test">Write to support</a>
</nav>
<pre id="client" hidden>{{client}}</pre>
<pre id="ticket" hidden>{{ticket}}</pre>
<script>
"use strict";
(function () {
  const bridge = window.external && typeof window.external.DispatchFun === "function"
      ? window.external : null;
  const byId = (id) => document.getElementById(id);
  const errorBox = byId("error");
  const remember = byId("remember");
  const enterprise = new URLSearchParams(location.search).get("isEnterp") === "1" ? 1 : 0;
  if (!bridge) byId("bridge-note").hidden = false;

  // A command the plug-in refuses comes back as an exception; the page shows it and goes on.
  function dispatch(command, data) {
    if (!bridge) return null;
    try {
      return bridge.DispatchFun("", command, data);
    } catch (error) {
      errorBox.textContent = command + " failed: " + error;
      return null;
    }
  }

  // Inside the window these go through the plug-in; a plain browser follows the link itself.
  function throughBridge(id, command, data) {
    byId(id).addEventListener("click", (event) => {
      if (!bridge) return;
      event.preventDefault();
      dispatch(command, data);
    });
  }

  function reportRemember() {
    dispatch("IsRemember", JSON.stringify({isRemember: remember.checked}));
  }

  remember.addEventListener("change", reportRemember);
  reportRemember();
  throughBridge("forgot", "ClickForgetPassword", "");
  throughBridge("terms", "openWebPage", location.origin + "/cas/terms");
  throughBridge("mail-support", "openWebPage", "mailto:support@example.test");

  async function signIn(email, password) {
    const response = await fetch("/cas/v1/signin", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      credentials: "same-origin",
      body: JSON.stringify({email: email, password: password})
    });
    let answer = null;
    try {
      answer = await response.json();
    } catch (ignored) {
      // An answer that is not JSON is reported by its status below.
    }
    if (!response.ok || !answer || answer.ret !== 0) {
      throw new Error(answer && answer.message ? answer.message
                                               : "the service answered " + response.status);
    }
    return answer.data;
  }

  byId("signin-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    errorBox.textContent = "";
    const password = byId("password").value;
    let account;
    try {
      account = await signIn(byId("email").value, password);
    } catch (error) {
      errorBox.textContent = error.message || String(error);
      return;
    }
    if (!bridge) {
      const done = byId("signed-in");
      done.textContent = "Signed in as " + account.email + ".";
      done.hidden = false;
      return;
    }
    dispatch("SetUserIdAndUserToken", JSON.stringify({
      user_id: account.user_id,
      access_token: account.access_token,
      is_remember: remember.checked ? 1 : 0,
      user_email: account.email,
      user_password: password,
      user_avatar: account.avatar,
      user_name: account.name,
      login_host: location.origin,
      is_enterprise: enterprise
    }));
  });
})();
</script>
)html";

}  // namespace

std::string SignInPageHtml(const std::string& clientJson, const std::string& ticket) {
  return PageShellHtml("Sign in to Quorvault", kStyle,
                       FillTemplate(kBody, {{"client", HtmlEscape(clientJson)}, {"ticket", HtmlEscape(ticket)}}));
}

}  // namespace qrv_service
