<%@ Language="JScript" CodePage=65001 %><%
// Receives a multipart/form-data post with NORVA.Upload under the settings
// named in the query string and answers with a plain-text report, one line
// per fact, texts as JSON strings:
//
//   upload: ok COUNT | upload: failed NUMBER 0xHEX "DESCRIPTION"
//   count: NumOfUploadedFiles
//   file: "STORED NAME" "FIELD" "CLIENT PATH" LENGTH   (UploadedFileInfo, in order)
//   field: "NAME" "VALUE"                             (Form, in order)
//   first: "UploadedFileName" UploadedFileLen
//
// Query parameters: folder (a plain name: files go to the site's hidden
// .uploads/NAME folder; without it nothing is written), ext, max, prefix,
// suffix, quota, keep=1 (RemoveUploadedFilesOnError false) and
// emptyext=1 (RejectEmptyExtension false).
Response.ContentType = "text/plain";

function Query(name) {
  var item = Request.QueryString(name);
  return item.Count > 0 ? String(item) : undefined;
}

function Quoted(text) {
  return JSON.stringify(text === null || text === undefined ? "" : String(text));
}

function ErrorText(e) {
  return e.number + " 0x" + (e.number >>> 0).toString(16).toUpperCase() + " " + Quoted(e.description);
}

var upload = Server.CreateObject("NORVA.Upload");

var folder = Query("folder");
if (folder !== undefined) {
  if (!/^[A-Za-z0-9_-]+$/.test(folder)) {
    Response.Status = "400 Bad Request";
    Response.Write("folder must be a plain name\n");
    Response.End();
  }
  upload.UpLoadPath = Server.MapPath("/.uploads/" + folder);
}
if (Query("ext") !== undefined) upload.FileExtensionList = Query("ext");
if (Query("max") !== undefined) upload.MaxFileSize = Number(Query("max"));
if (Query("prefix") !== undefined) upload.SaveFileWithPrefix = Query("prefix");
if (Query("suffix") !== undefined) upload.SaveFileWithSuffix = Query("suffix");
if (Query("quota") !== undefined) upload.UserDiskQuota = Number(Query("quota"));
if (Query("keep") === "1") upload.RemoveUploadedFilesOnError = false;
if (Query("emptyext") === "1") upload.RejectEmptyExtension = false;

try {
  Response.Write("upload: ok " + upload.Upload() + "\n");
} catch (e) {
  Response.Write("upload: failed " + ErrorText(e) + "\n");
}

try {
  Response.Write("count: " + upload.NumOfUploadedFiles + "\n");
  for (var files = new Enumerator(upload.UploadedFileInfo); !files.atEnd(); files.moveNext()) {
    var file = files.item();
    Response.Write("file: " + Quoted(file.FileName) + " " + Quoted(file.FormName) + " " + Quoted(file.CliPath) + " " +
                   file.FileLen + "\n");
  }
  for (var fields = new Enumerator(upload.Form); !fields.atEnd(); fields.moveNext()) {
    var field = fields.item();
    Response.Write("field: " + Quoted(field.Name) + " " + Quoted(field.Value) + "\n");
  }
  Response.Write("first: " + Quoted(upload.UploadedFileName) + " " + upload.UploadedFileLen + "\n");
} catch (e) {
  Response.Write("results: failed " + ErrorText(e) + "\n");
}
%>