<%@ Language="JScript" %>
<!-- #include file="inc/layout.inc" -->
<%
Application.Lock();
Application.visits = Application("visits") + 1;
Application.Unlock();

// The name sent with the form is kept for the rest of the visit.
if (Request.Form("name").Count > 0) Session.name = String(Request.Form("name"));
var message = String(Request.Form("message"));
if (Request.Form("message").Count > 0 && message !== "") {
  Application.Lock();
  var messages = new VBArray(Application("messages")).toArray();
  messages.push((Session("name") || "someone") + ": " + message);
  Application.messages = messages.slice(-20);
  Application.Unlock();
}
var name = Session("name");
PageTop("Guest book");
%>
<% if (name) { %><p>Welcome back, <%= Server.HTMLEncode(name) %>.</p><% } %>
<ul>
<% var shown = new VBArray(Application("messages")).toArray();
   for (var i = shown.length - 1; i >= 0; --i) { %>
  <li><%= Server.HTMLEncode(shown[i]) %></li>
<% } %>
</ul>
<form method="post" action="./">
  <label>Name <input name="name" value="<%= Server.HTMLEncode(name || "") %>"></label>
  <label>Message <input name="message"></label>
  <button>Sign</button>
</form>
<% PageBottom(); %>
