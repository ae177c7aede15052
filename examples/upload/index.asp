<%@ Language="JScript" CodePage=65001 %>
<!-- #include file="inc/settings.inc" -->
<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Upload files</title></head>
<body>
<h1>Upload files</h1>
<form method="post" action="upload.asp" enctype="multipart/form-data">
  <p><label>Note <input type="text" name="note"></label></p>
  <p><label>Files <input type="file" name="files" multiple></label></p>
  <p><button type="submit">Upload</button></p>
</form>
<p>Allowed: <%= Server.HTMLEncode(UploadSettings.extensions) %>; at most
<%= UploadSettings.maxFileBytes / 1048576 %> MiB a file and
<%= UploadSettings.folderQuotaBytes / 1048576 %> MiB in all.</p>
</body>
</html>
