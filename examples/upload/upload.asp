<%@ Language="JScript" CodePage=65001 %>
<!-- #include file="inc/settings.inc" -->
<%
// Receives the form of index.asp: saves the chosen files under the rules
// of settings.inc and lists them. A refused file fails the whole upload,
// and the files saved before it are deleted again.
if (Request.ServerVariables("REQUEST_METHOD") != "POST") Response.Redirect("./");

var upload = Server.CreateObject("NORVA.Upload");
upload.UpLoadPath = UploadSettings.folder;
upload.FileExtensionList = UploadSettings.extensions;
upload.MaxFileSize = UploadSettings.maxFileBytes;
// With a quota the folder is also made when it is missing.
upload.UserDiskQuota = UploadSettings.folderQuotaBytes;

var failure = null;
try {
  upload.Upload();
} catch (e) {
  failure = e;
}
%>
<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Upload</title></head>
<body>
<% if (failure) { %>
<h1>Nothing was saved</h1>
<p id="error"><%= Server.HTMLEncode(failure.description) %>
(error 0x<%= (failure.number >>> 0).toString(16).toUpperCase() %>)</p>
<% } else { %>
<h1>Saved <span id="count"><%= upload.NumOfUploadedFiles %></span> file(s)</h1>
<p>Note: <span id="note"><%= Server.HTMLEncode(String(upload.Form("note"))) %></span></p>
<table id="files">
  <tr><th>Saved as</th><th>Field</th><th>Sent as</th><th>Bytes</th></tr>
<% for (var files = new Enumerator(upload.UploadedFileInfo); !files.atEnd(); files.moveNext()) {
     var file = files.item(); %>
  <tr><td><%= Server.HTMLEncode(file.FileName) %></td><td><%= Server.HTMLEncode(file.FormName) %></td><%
  %><td><%= Server.HTMLEncode(file.CliPath) %></td><td><%= file.FileLen %></td></tr>
<% } %>
</table>
<% } %>
<p><a href="./">Upload more</a></p>
</body>
</html>
