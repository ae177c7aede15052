// `norva serve` as a browser meets it: pages, forms, cookies, sessions, the
// Application, components with page events, posted bytes, errors, static
// files, refused paths and connections kept open, driven with curl.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "serve_process.h"

namespace {

using servetest::Curl;
using servetest::HttpAnswer;
using servetest::ServerProcess;
using servetest::TempDir;

// Bytes 0..255 over and over.
std::string AllByteValues(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is i modulo 256: a size of 258 gives 0 through 255, then 0 and 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

// One server over a copy of the test pages for the whole suite.
class PageServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Checks that curl runs and registers the test module. It then copies the test pages into a
    // fresh folder and starts one server over that copy. The server is shared by every test below,
    // so state left by one test, such as Application values or page event counts, is seen by later
    // ones.
    ASSERT_EQ(servetest::RunProgram({"curl", "--version"}).status, 0) << "the curl command-line tool is needed";
    ASSERT_TRUE(servetest::RegisterTestModule());
    pages_ = std::make_unique<TempDir>();
    std::filesystem::copy(NORVA_SERVE_TEST_PAGES, pages_->Path(), std::filesystem::copy_options::recursive);
    server_ = std::make_unique<ServerProcess>();
    std::string failure;
    ASSERT_TRUE(server_->Start(pages_->Path(), {}, &failure)) << failure;
  }
  static void TearDownTestSuite() {
    // Stop sends SIGTERM and expects exit status 0, and the server's stderr is printed if not. The
    // server is reset before the folder it serves.
    EXPECT_EQ(server_->Stop(), 0) << server_->Stderr();
    server_.reset();
    pages_.reset();
  }

  static std::string Url(const std::string& path) { return server_->Url(path); }
  // options is taken by value so the URL can be appended last as curl's target.
  static HttpAnswer Get(const std::string& path, std::vector<std::string> options = {}) {
    options.push_back(Url(path));
    return Curl(options);
  }

  static std::unique_ptr<TempDir> pages_;
  static std::unique_ptr<ServerProcess> server_;
};

// The suite's static members, filled in by SetUpTestSuite and cleared by TearDownTestSuite.
std::unique_ptr<TempDir> PageServer::pages_;
std::unique_ptr<ServerProcess> PageServer::server_;

TEST_F(PageServer, QueryStringValuesReachThePage) {
  const HttpAnswer answer = Get("/query.asp?a=1%202&b=x&b=y+z");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
  // Both '+' and %20 decode to a space. The repeated name b gives count=2 and the joined value "x,
  // y z". An absent name reads as undefined, the raw query stays undecoded, and there are two
  // distinct keys.
  EXPECT_EQ(answer.body, "\na=1 2;count=2;b2=y z;b=x, y z;missing=undefined;raw=a=1%202&b=x&b=y+z;keys=2;first=a");
  // The expected text shows "B" and "b" counted under one key holding 2 values, listed before "a".
  EXPECT_EQ(Get("/enumerate.asp?B=1&a=2&b=3").body, "B=2,a=1|1|3");
}

TEST_F(PageServer, UrlEncodedFormsArePosted) {
  HttpAnswer answer = Curl({"--data", "name=Z%C3%BCrich+x&city=Bern", Url("/form.asp")});
  EXPECT_EQ(answer.status, 200);
  // length=28 is the posted byte count before decoding: "name=" 5, "Z%C3%BCrich" 11, "+x" 2, "&" 1
  // and "city=Bern" 9.
  EXPECT_EQ(answer.body, "name=Z\xC3\xBCrich x;city=Bern;item=Z\xC3\xBCrich x;method=POST;length=28;fields=2");

  // Larger than the HTTP library's own limit for parsed forms.
  const std::string longValue(20000, 'v');
  // The 20000-byte value must come through whole, followed by the empty city.
  answer = Curl({"--data", "name=" + longValue + "&city=", Url("/form.asp")});
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("name=" + longValue + ";city=;"), std::string::npos) << answer.body.substr(0, 80);
}

TEST_F(PageServer, CookiesComeInAndGoOut) {
  const HttpAnswer answer = Get("/cookies.asp", {"-b", "in=hello%20world; other=2; NORVASESSIONID=0123"});
  EXPECT_EQ(answer.status, 200);
  // Three cookies are sent but count=2, so the session cookie is not among the page's cookies.
  EXPECT_EQ(answer.body, "in=hello world;other=2;count=2");
  const std::vector<std::string> cookies = answer.Headers("Set-Cookie");
  ASSERT_EQ(cookies.size(), 2u) << answer.headers;
  // Cookies come out in the order the page set them. Each value is url-encoded (space as '+', '&'
  // as %26) and carries its path; "plain" has no HttpOnly.
  EXPECT_EQ(cookies[0], "out=v+1%262; path=/sub; HttpOnly");
  EXPECT_EQ(cookies[1], "plain=x; path=/");
}

TEST_F(PageServer, SessionsKeepStatePerBrowser) {
  TempDir jars;
  const std::string first = jars.File("first"), second = jars.File("second");
  // -c writes the jar after the request and -b sends it, so each jar file acts as one browser.
  HttpAnswer answer = Get("/session.asp?set=alpha", {"-c", first, "-b", first});
  EXPECT_EQ(answer.body, "note=alpha;timeout=20");
  const std::string cookie = answer.Header("Set-Cookie");
  EXPECT_TRUE(cookie.starts_with("NORVASESSIONID=")) << cookie;
  EXPECT_EQ(cookie.substr(cookie.find(';')), "; path=/; HttpOnly; SameSite=Lax");
  // The session id is 32 characters: the distance from the end of "NORVASESSIONID=" to the first
  // ';'.
  EXPECT_EQ(cookie.find(';') - std::string("NORVASESSIONID=").size(), 32u);

  EXPECT_EQ(Get("/session.asp", {"-c", first, "-b", first}).body, "note=alpha;timeout=20");
  EXPECT_EQ(Get("/session.asp", {"-c", second, "-b", second}).body, "note=;timeout=20");
  // An id the server never handed out gets a fresh, empty session.
  EXPECT_EQ(Get("/session.asp", {"-b", "NORVASESSIONID=00000000000000000000000000000000"}).body, "note=;timeout=20");

  // Abandoning still lets the current request read the old state. The next request with the same
  // cookie starts empty.
  EXPECT_EQ(Get("/session.asp?abandon=1", {"-c", first, "-b", first}).body, "note=alpha;timeout=20");
  EXPECT_EQ(Get("/session.asp", {"-c", first, "-b", first}).body, "note=;timeout=20");
}

TEST_F(PageServer, ParallelRequestsOfOneSessionShareItSafely) {
  TempDir jars;
  const std::string jar = jars.File("jar");
  ASSERT_EQ(Get("/session.asp?set=start", {"-c", jar}).status, 200);
  // A single curl process sends 48 requests, at most 8 at once, all with the same session cookie.
  // -w prints each status code on its own line.
  std::vector<std::string> argv{"curl", "-s", "-Z", "--parallel-max", "8", "-b", jar, "-w", "%{http_code}\n"};
  for (int i = 0; i < 24; ++i) {
    argv.insert(argv.end(), {"-o", "/dev/null", Url("/session.asp?set=v" + std::to_string(i))});
    argv.insert(argv.end(), {"-o", "/dev/null", Url("/application.asp")});
  }
  const servetest::ProcessOutcome outcome = servetest::RunProgram(argv);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The expected output is "200\n" once for each of the 48 requests.
  EXPECT_EQ(outcome.out, [] {
    std::string all;
    for (int i = 0; i < 48; ++i) all += "200\n";
    return all;
  }());
  const std::string note = Get("/session.asp", {"-b", jar}).body;
  // The order of the parallel writes is not fixed, so only the "v" prefix of the last stored note
  // is checked.
  EXPECT_TRUE(note.starts_with("note=v")) << note;
}

TEST_F(PageServer, ApplicationValuesAreSharedBetweenSessions) {
  TempDir jars;
  // Two separate jars are two sessions. The second reads the value the first stored.
  const HttpAnswer set = Get("/application.asp?set=shared1", {"-c", jars.File("a"), "-b", jars.File("a")});
  EXPECT_EQ(set.body, "shared=shared1;started=yes;sum=42");
  const HttpAnswer read = Get("/application.asp", {"-c", jars.File("b"), "-b", jars.File("b")});
  EXPECT_EQ(read.body, "shared=shared1;started=yes;sum=42");
}

TEST_F(PageServer, ComponentsGetTheirPageEvents) {
  const HttpAnswer first = Get("/observer.asp");
  ASSERT_EQ(first.status, 200);
  const std::string prefix = "started=True;total=0;endPageCalls=";
  ASSERT_TRUE(first.body.starts_with(prefix)) << first.body;
  // The number of endPageCalls depends on earlier requests to the shared server, so only its
  // growth by one between two requests is checked.
  const int before = std::stoi(first.body.substr(prefix.size()));
  const HttpAnswer second = Get("/observer.asp");
  ASSERT_TRUE(second.body.starts_with(prefix)) << second.body;
  EXPECT_EQ(std::stoi(second.body.substr(prefix.size())), before + 1);
}

TEST_F(PageServer, PostedBytesReachComponentsUnchanged) {
  TempDir files;
  // 256 * 300 + 17 = 76817 bytes, with every byte value repeated many times, so a changed, dropped
  // or cut byte shows up in the comparison.
  const std::string bytes = AllByteValues(256 * 300 + 17);
  servetest::WriteFile(files.File("bytes"), bytes);
  const HttpAnswer echoed = Curl({"--data-binary", "@" + files.File("bytes"), "-H",
                                  "Content-Type: application/octet-stream", Url("/echo_body.asp")});
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(echoed.Header("Content-Type"), "application/octet-stream");
  // Comparing with == inside EXPECT_TRUE keeps a failure message to the two sizes instead of
  // dumping the bodies.
  EXPECT_TRUE(echoed.body == bytes) << "sent " << bytes.size() << " bytes, got " << echoed.body.size();

  // A multipart upload stays raw for Request.BinaryRead; Form stays empty.
  const HttpAnswer multipart =
      Curl({"-F", "upload=@" + files.File("bytes"), "-F", "note=hi", "-w", "%{size_upload}", Url("/body_size.asp")});
  EXPECT_EQ(multipart.status, 200);
  EXPECT_EQ(multipart.body.substr(0, multipart.body.find(';')), "total=" + multipart.out);
  EXPECT_NE(multipart.body.find(";fields=0;type=multipart/form-data; boundary="), std::string::npos) << multipart.body;
}

// Once BinaryRead has handed out the whole body the server lets its own copy
// go; the length, CONTENT_LENGTH and a url-encoded Form stay as they were.
TEST_F(PageServer, ABodyReadToTheEndKeepsItsLengthAndForm) {
  // "a=1&b=22" is 8 bytes, the length the page reports.
  const HttpAnswer answer = Curl({"--data", "a=1&b=22", Url("/read_all.asp")});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "8;8;8;1;0");
}

TEST_F(PageServer, AFailingPageGives500WithItsPlaceAndTheServerGoesOn) {
  const HttpAnswer thrown = Get("/throws.asp");
  // A script error answers 500 with the page and line and the HTML-escaped message. Output written
  // before the error ("before") is not sent.
  EXPECT_EQ(thrown.status, 500);
  EXPECT_NE(thrown.body.find("/throws.asp, line 3"), std::string::npos) << thrown.body;
  EXPECT_NE(thrown.body.find("boom &lt;b&gt;1"), std::string::npos) << thrown.body;
  EXPECT_EQ(thrown.body.find("before"), std::string::npos);

  const HttpAnswer included = Get("/include_error.asp");
  EXPECT_EQ(included.status, 500);
  // An error inside an included file is reported with the include's own path and line.
  EXPECT_NE(included.body.find("/inc/fails.inc, line 2"), std::string::npos) << included.body;

  // The server keeps serving after the failures and also writes the error's place to its stderr.
  EXPECT_EQ(Get("/include.asp").status, 200);
  EXPECT_NE(server_->Stderr().find("/throws.asp, line 3"), std::string::npos);
}

TEST_F(PageServer, IncludesAreInlined) {
  const HttpAnswer answer = Get("/include.asp");
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("hello from include"), std::string::npos) << answer.body;
}

TEST_F(PageServer, StaticFilesHaveTheirContentTypes) {
  struct Case {
    std::string path;
    std::string type;
    std::string body;
  };
  // The type follows the file extension, and an unknown extension gets application/octet-stream. A
  // folder URL with a trailing slash serves that folder's index as text/html.
  const Case cases[] = {
      {"/style.css", "text/css", "body { color: red; }\n"},
      {"/data.json", "application/json", "{\"a\": 1}\n"},
      {"/blob.xyz", "application/octet-stream", "raw bytes"},
      {"/sub/", "text/html", "<p>sub index</p>\n"},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Get(c.path);
    EXPECT_EQ(answer.status, 200) << c.path;
    EXPECT_EQ(answer.Header("Content-Type"), c.type) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
  }
  const HttpAnswer folder = Get("/sub?x=1");
  // A folder asked for without its trailing slash is redirected with 301, keeping the query
  // string.
  EXPECT_EQ(folder.status, 301);
  EXPECT_EQ(folder.Header("Location"), "/sub/?x=1");
}

TEST_F(PageServer, PathsOutsideTheFolderAndServerSourcesAreRefused) {
  struct Case {
    std::string path;
    int status;
  };
  // Climbing out of the site gets 403, whether raw or percent-encoded, and so does an encoded NUL.
  // Hidden files, global.js, .inc files, a page with a trailing slash and a missing file get 404.
  const Case cases[] = {
      {"/../../../../etc/passwd", 403},
      {"/sub/../../etc/passwd", 403},
      {"/%2e%2e/%2e%2e/etc/passwd", 403},
      {"/sub/..%2f..%2fetc/passwd", 403},
      {"/.hidden", 404},
      {"/global.js", 404},
      {"/inc/helper.inc", 404},
      {"/query.asp/", 404},
      {"/nothing.html", 404},
      {"/sub%00.txt", 403},
  };
  for (const Case& c : cases) {
    // --path-as-is stops curl from collapsing "/../" itself, so the server receives the raw path.
    const HttpAnswer answer = Get(c.path, {"--path-as-is"});
    EXPECT_EQ(answer.status, c.status) << c.path;
    // Every body is also searched for text that must not appear in any answer.
    EXPECT_EQ(answer.body.find("root:"), std::string::npos) << c.path;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos) << c.path;
    EXPECT_EQ(answer.body.find("Application_OnStart"), std::string::npos) << c.path;
  }
}

TEST_F(PageServer, RedirectAndEndStopThePage) {
  const HttpAnswer redirect = Get("/redirect.asp");
  // A redirect answers 302 with its Location, and the page's later output is not sent.
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.Header("Location"), "/query.asp?a=moved");
  EXPECT_EQ(redirect.body.find("not here"), std::string::npos) << redirect.body;

  // A script that catches the end still stops at its next use of Response.
  for (const std::string page : {"/end.asp", "/end_caught.asp"}) {
    const HttpAnswer ended = Get(page);
    EXPECT_EQ(ended.status, 200) << page;
    // Both pages must answer exactly "before", with status 200.
    EXPECT_EQ(ended.body, "before") << page;
  }
}

TEST_F(PageServer, ConnectionsAreKeptOpenBetweenRequests) {
  // Both URLs go through one curl run. If the server keeps the connection open, curl's verbose log
  // on stderr reports reusing it.
  const HttpAnswer answer = Curl({"-v", Url("/style.css"), Url("/query.asp?a=2")});
  EXPECT_NE(answer.err.find("Re-using existing connection"), std::string::npos) << answer.err;
}

TEST_F(PageServer, TheDirectiveCodePageAppliesToTextAndQuery) {
  const HttpAnswer answer = Get("/latin1.asp?q=%E9t%E9");
  // The directive's code page 1252 applies to decoding the query's %E9 bytes and to the response.
  // The body therefore holds single bytes, not UTF-8.
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=windows-1252");
  EXPECT_EQ(answer.body, "\ncaf\xE9 \xE9t\xE9");
}

TEST_F(PageServer, SessionCodePageAppliesToTheSessionsPages) {
  TempDir jars;
  const std::vector<std::string> jar{"-c", jars.File("jar"), "-b", jars.File("jar")};
  // A code page set in one request applies to that session's later requests. A request without the
  // cookie still gets 65001 and UTF-8.
  const HttpAnswer changed = Get("/codepage.asp?cp=1252", jar);
  EXPECT_EQ(changed.body, "caf\xE9=1252");
  EXPECT_EQ(changed.Header("Content-Type"), "text/html; charset=windows-1252");
  EXPECT_EQ(Get("/codepage.asp", jar).body, "caf\xE9=1252");
  const HttpAnswer other = Get("/codepage.asp");
  EXPECT_EQ(other.body, "caf\xC3\xA9=65001");
  EXPECT_EQ(other.Header("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(PageServer, ServerVariablesDescribeTheRequest) {
  const HttpAnswer answer = Get("/variables.asp?x=1", {"-H", "X-Custom-Header: v1", "-H", "REMOTE_ADDR: 192.0.2.9"});
  // The port is the part of the server URL after its last colon.
  const std::string port = Url("").substr(Url("").rfind(':') + 1);
  // The custom header appears twice in the output. A REMOTE_ADDR header sent by the client does
  // not replace the real address 127.0.0.1.
  EXPECT_EQ(answer.body, port + "|v1|v1|/variables.asp|127.0.0.1|x=1|HTTP/1.1");
}

TEST_F(PageServer, ServerMapsPathsAndEncodes) {
  const HttpAnswer answer = Get("/sub/mappath.asp");
  EXPECT_EQ(answer.status, 200);
  // The expected paths are built from the canonical site folder, so they match even if the
  // temporary folder is reached through a symlink.
  const std::string root = std::filesystem::canonical(pages_->Path()).string();
  // One path is mapped from the page's folder and one from the root, and the third part is the
  // page's URL-encoded string.
  EXPECT_EQ(answer.body, root + "/sub/file.txt|" + root + "/top.txt|a+b%26c%2F%C3%A9\n");
}

TEST_F(PageServer, HeadersFromPagesCannotSplitTheResponse) {
  const HttpAnswer answer = Get("/headers.asp");
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.Header("X-Test"), "yes");
  EXPECT_EQ(answer.Header("X-Split"), "");
  EXPECT_EQ(answer.headers.find("evil"), std::string::npos) << answer.headers;
  EXPECT_EQ(answer.Headers("Set-Cookie"), std::vector<std::string>{"c=; path=/"});
  // The page sets status 201 and sees the same code for the refused header and the refused cookie.
  // X-Split and "evil" never reach the response, and only the empty cookie "c" is sent.
  EXPECT_EQ(answer.body, "header 80070057,cookie 80070057,status");
}

TEST_F(PageServer, ScriptTimeoutStopsAPageThatKeepsCallingObjects) {
  const HttpAnswer answer = Get("/timeout.asp");
  // The page keeps the script busy past its time limit and is stopped with a 500 that names the
  // limit.
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(answer.body.find("time limit"), std::string::npos) << answer.body;
}

// Servers of their own: body limits, changing pages, global.js.
class OwnServer : public ::testing::Test {
 protected:
  // Each test here starts and stops its own server. Module registration still runs only once per
  // process.
  void SetUp() override { ASSERT_TRUE(servetest::RegisterTestModule()); }
  TempDir site_;
};

TEST_F(OwnServer, BodiesBeyondTheLimitGet413) {
  servetest::WriteFile(site_.File("size.asp"), "total=<%= Request.TotalBytes %>");
  servetest::WriteFile(site_.File("large"), std::string(5000, 'x'));
  servetest::WriteFile(site_.File("small"), std::string(500, 'x'));
  ServerProcess server;
  std::string failure;
  ASSERT_TRUE(server.Start(site_.Path(), {"--max-body", "1000"}, &failure)) << failure;
  // With --max-body 1000, the 5000-byte body gets 413 whether it is sent with a Content-Length or
  // chunked, where its length is not known in advance. The 500-byte body is accepted.
  EXPECT_EQ(Curl({"--data-binary", "@" + site_.File("large"), server.Url("/size.asp")}).status, 413);
  EXPECT_EQ(
      Curl({"--data-binary", "@" + site_.File("large"), "-H", "Transfer-Encoding: chunked", server.Url("/size.asp")})
          .status,
      413);
  const HttpAnswer small = Curl({"--data-binary", "@" + site_.File("small"), server.Url("/size.asp")});
  EXPECT_EQ(small.status, 200);
  EXPECT_EQ(small.body, "total=500");
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(OwnServer, ChangedPagesAndIncludesAreCompiledAgain) {
  servetest::WriteFile(site_.File("page.asp"), "<!-- #include file=\"part.inc\" -->one");
  servetest::WriteFile(site_.File("part.inc"), "<%= 'A' %>");
  ServerProcess server;
  std::string failure;
  ASSERT_TRUE(server.Start(site_.Path(), {}, &failure)) << failure;
  // Edits between requests, first to the page and then to the included file, are picked up without
  // restarting the server: "Aone", then "Atwo!", then "BBtwo!".
  EXPECT_EQ(Curl({server.Url("/page.asp")}).body, "Aone");
  servetest::WriteFile(site_.File("page.asp"), "<!-- #include file=\"part.inc\" -->two!");
  EXPECT_EQ(Curl({server.Url("/page.asp")}).body, "Atwo!");
  servetest::WriteFile(site_.File("part.inc"), "<%= 'BB' %>");
  EXPECT_EQ(Curl({server.Url("/page.asp")}).body, "BBtwo!");
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(OwnServer, AFailingGlobalScriptKeepsTheServerFromStarting) {
  servetest::WriteFile(site_.File("global.js"),
                       "var ready = true;\nfunction Application_OnStart() {\n  throw new Error('cannot start');\n}\n");
  ServerProcess server;
  std::string failure;
  // Application_OnStart throws, so the server exits with status 1 before printing its listening
  // line, and Start fails. Wait collects that status.
  EXPECT_FALSE(server.Start(site_.Path(), {}, &failure));
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(server.Stderr().find("cannot start"), std::string::npos) << server.Stderr();
  EXPECT_NE(server.Stderr().find("/global.js, line 3"), std::string::npos) << server.Stderr();
}

TEST_F(OwnServer, ApplicationOnEndRunsAtShutdown) {
  servetest::WriteFile(site_.File("global.js"), "function Application_OnEnd() { throw new Error('ending now'); }\n");
  ServerProcess server;
  std::string failure;
  ASSERT_TRUE(server.Start(site_.Path(), {}, &failure)) << failure;
  // Application_OnEnd runs on SIGTERM. Its exception reaches stderr, but the exit status stays 0.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Stderr().find("ending now"), std::string::npos) << server.Stderr();
}

TEST_F(OwnServer, TheExampleGuestBookWorks) {
  ServerProcess server;
  std::string failure;
  ASSERT_TRUE(server.Start(NORVA_SERVE_EXAMPLE_PAGES, {}, &failure)) << failure;
  const std::vector<std::string> jar{"-c", site_.File("jar"), "-b", site_.File("jar")};
  std::vector<std::string> post = jar;
  // Signs the guest book through the form at "/" using one jar. The message's angle brackets come
  // back HTML-escaped, and the second visit with the same jar is recognized.
  post.insert(post.end(), {"--data", "name=Ann&message=Hello+%3Cthere%3E", server.Url("/")});
  const HttpAnswer signing = Curl(post);
  EXPECT_EQ(signing.status, 200);
  EXPECT_NE(signing.body.find("<li>Ann: Hello &lt;there&gt;</li>"), std::string::npos) << signing.body;
  std::vector<std::string> again = jar;
  again.push_back(server.Url("/"));
  const HttpAnswer back = Curl(again);
  EXPECT_NE(back.body.find("Welcome back, Ann."), std::string::npos) << back.body;
  EXPECT_NE(back.body.find("Visits so far: 2"), std::string::npos) << back.body;
  EXPECT_EQ(Curl({server.Url("/style.css")}).Header("Content-Type"), "text/css");
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

}  // namespace
