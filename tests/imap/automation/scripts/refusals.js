// Failures as a script sees them: the number, the description and the
// source of each error, and at the end one that the script does not catch.
//
//   norva run refusals.js SERVER PORT USER PASSWORD

var args = WScript.Arguments;
var imap = new ActiveXObject("NORVA.IMAP");

function hex(number) {
  return "0x" + (number >>> 0).toString(16).toUpperCase();
}

function report(call) {
  try {
    call();
    WScript.Echo("no error");
  } catch (e) {
    WScript.Echo(hex(e.number) + " [" + e.description + "] " + e.source);
  }
}

report(function () { imap.LogOn(args(0), args(1), args(2), "wrong password"); });
report(function () { imap.LogOn(args(0), args(1), "", args(3)); });
report(function () { imap.SessionTimeout = 29; });
WScript.Echo(imap.SessionTimeout);

var ticket = imap.LogOn(args(0), args(1), args(2), args(3));
try {
  imap.SelectFolder(ticket, "No such folder");
} catch (e) {
  WScript.Echo(hex(e.number) + " " + (e.description.indexOf("doesn't exist") >= 0) + " " + e.source);
}
imap.LogOut(ticket);
report(function () { imap.SelectFolder(ticket, "INBOX"); });

imap.LogOn(args(0), args(1), args(2), "wrong again");
