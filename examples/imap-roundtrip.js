// Logs on to an IMAP server, appends a message to a new folder, fetches it
// back raw and compares, deletes it, removes the folder and logs out.
//
//   norva register build/lib/imap.so
//   norva run examples/imap-roundtrip.js SERVER PORT USER PASSWORD

var args = WScript.Arguments;
if (args.length < 4) {
  WScript.StdErr.WriteLine("usage: norva run imap-roundtrip.js SERVER PORT USER PASSWORD");
  WScript.Quit(2);
}

var imap = new ActiveXObject("NORVA.IMAP");
var ticket = imap.LogOn(args(0), args(1), args(2), args(3));
WScript.Echo("logged on");

var folder = "Norva round trip " + new Date().getTime();
var message = "From: Norva <norva@example.org>\r\n" +
              "Subject: round trip\r\n" +
              "\r\n" +
              "Hello from a script.\r\n";
imap.CreateFolder(ticket, "", folder);
imap.SaveMail(ticket, folder, message);
imap.SelectFolder(ticket, folder);
// The message comes back as the server keeps it, without its final line
// break.
var raw = imap.GetRawMailData(ticket, 1);
if (raw + "\r\n" !== message) {
  WScript.Echo("the message came back changed:\n" + raw);
  WScript.Quit(1);
}
WScript.Echo("appended and fetched back " + raw.length + " characters unchanged");

imap.DeleteMail(ticket, 1);
imap.CommitDelete(ticket);
try {
  imap.GetRawMailData(ticket, 1);
  WScript.Echo("the message is still there");
  WScript.Quit(1);
} catch (e) {
  WScript.Echo("deleted and expunged");
}

imap.SelectFolder(ticket, "INBOX");
imap.DeleteFolder(ticket, folder);
imap.LogOut(ticket);
// A second log-out finds the session gone, which is no error.
imap.LogOut(ticket);
WScript.Echo("logged out twice");
