// "NORVA.Upload" behind a running `norva serve`: the upload module is
// registered in a private registry, a page creates the object with
// Server.CreateObject and curl posts multipart forms to it. Each test checks
// what the page reports and what lands in the upload folder, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serve_process.h"

namespace {

using servetest::Curl;
using servetest::HttpAnswer;
using servetest::ServerProcess;
using servetest::TempDir;

// The files of a folder by name, with their contents.
using FolderContents = std::map<std::string, std::string>;

// Bytes 0..255 over and over, starting at first.
std::string AllByteValues(std::size_t size, unsigned first = 0) {
  // Each byte is (first + i) % 256, so AllByteValues(300, 200) gives 200..255 and then 0..243, 300
  // bytes in all; any 256 bytes in a row hold every byte value once.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((first + i) % 256);
  return bytes;
}

// Reads only the folder's direct entries into a name-to-content map. A folder that does not exist
// yields an empty map, which equals an expected {} just as an empty folder does.
FolderContents ContentsOf(const std::string& folder) {
  FolderContents contents;
  if (!std::filesystem::exists(folder)) return contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    contents[entry.path().filename().string()] = servetest::ReadFile(entry.path().string());
  return contents;
}

// Starts `norva serve` over a copy of pages, with the upload module in the
// process's private registry and an empty .uploads folder in the copy.
class SiteCopy {
 public:
  // Fails early, with the reason in failure, when curl is missing or the module cannot be
  // registered. Only after both checks does it copy the pages and create the empty .uploads
  // folder, so the server starts over a finished site copy.
  bool Start(const std::string& pages, std::string* failure) {
    if (servetest::RunProgram({"curl", "--version"}).status != 0) {
      *failure = "the curl command-line tool is needed";
      return false;
    }
    if (!servetest::RegisterTestModule()) {
      *failure = "norva register failed for the upload module";
      return false;
    }
    std::filesystem::copy(pages, site_.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(UploadFolder(""));
    return server_.Start(site_.Path(), {}, failure);
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  // Joins name under .uploads in the site copy; an empty name gives the .uploads folder itself,
  // which Start creates and the example test removes.
  std::string UploadFolder(const std::string& name) const { return site_.File(".uploads/" + name); }
  const std::string& SitePath() const { return site_.Path(); }
  int Stop() { return server_.Stop(); }
  std::string Stderr() const { return server_.Stderr(); }

 private:
  // Temporary copy of the pages the server runs over; it is declared before server_, so the server
  // is destroyed before the folder it serves.
  TempDir site_;
  ServerProcess server_;
};

// One server over the test pages for the whole suite; every test uploads
// into a folder of its own under .uploads.
class UploadPage : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so every UploadPage test shares this server and its
  // site copy; the text from Start is printed if it cannot start.
  static void SetUpTestSuite() {
    site_ = std::make_unique<SiteCopy>();
    std::string failure;
    ASSERT_TRUE(site_->Start(PARCEL_E2E_PAGES, &failure)) << failure;
  }
  // Expects a zero exit status when the shared server stops and prints its stderr otherwise; reset
  // then drops the site copy with its temporary folder.
  static void TearDownTestSuite() {
    EXPECT_EQ(site_->Stop(), 0) << site_->Stderr();
    site_.reset();
  }

  // A fresh, existing upload folder named after the test.
  static std::string NewFolder(const std::string& name) {
    // The folder is created before the post, and the name is returned unchanged so it can go
    // straight into the folder= query parameter.
    std::filesystem::create_directories(site_->UploadFolder(name));
    return name;
  }

  // Posts the -F/--form-string arguments to upload.asp?QUERY.
  static HttpAnswer Post(const std::string& query, std::vector<std::string> form) {
    // The URL goes last, after every form argument; form is taken by value, so the caller's list
    // is left as it was.
    form.push_back(site_->Url("/upload.asp?" + query));
    return Curl(form);
  }

  // Reads what the page wrote into .uploads/folder of the shared site copy.
  static FolderContents Uploaded(const std::string& folder) { return ContentsOf(site_->UploadFolder(folder)); }

  // Holds the files curl sends; each test object gets a fresh one.
  TempDir sent_;
  static std::unique_ptr<SiteCopy> site_;
};

// The shared site copy, empty until SetUpTestSuite runs and again after TearDownTestSuite.
std::unique_ptr<SiteCopy> UploadPage::site_;

TEST_F(UploadPage, FilesAndFieldsArriveWhole) {
  // 256 * 4096 + 77 = 1048653 bytes, the size the report must show.
  const std::string binary = AllByteValues(256 * 4096 + 77);
  // 43 bytes with CRLF and bare LF line ends, plus a line starting with two dashes, all of which
  // must arrive unchanged.
  const std::string notes = "first line\r\nsecond line\n--not a delimiter\r\n";
  const std::string photo = AllByteValues(300, 200);
  servetest::WriteFile(sent_.File("bytes.bin"), binary);
  servetest::WriteFile(sent_.File("notes.txt"), notes);
  servetest::WriteFile(sent_.File("photo"), photo);
  servetest::WriteFile(sent_.File("empty.txt"), "");
  // Multi-byte UTF-8 text that must come back verbatim in the report; --form-string sends it
  // literally, with no @ or < file handling.
  const std::string title = "Gr\xC3\xBC\xC3\x9F" "e aus Z\xC3\xBCrich \xE2\x98\x83 \xF0\x9D\x84\x9E";

  // The page saves into .uploads/several and names each saved file prefix + stem + suffix +
  // extension, so bytes.bin becomes u7_bytes_a.bin. Files and fields are interleaved and one field
  // name repeats. The picture's ;filename= sends a Windows path, of which only Photo.JPG names the
  // saved file.
  const HttpAnswer answer = Post("folder=" + NewFolder("several") + "&prefix=u7_&suffix=_a",
                                 {"-F", "data=@" + sent_.File("bytes.bin"),
                                  "--form-string", "title=" + title,
                                  "-F", "notes=@" + sent_.File("notes.txt"),
                                  "--form-string", "tag=a",
                                  "-F", "nothing=@" + sent_.File("empty.txt"),
                                  "--form-string", "tag=b",
                                  "-F", "picture=@" + sent_.File("photo") + ";filename=C:\\Users\\ann\\Photo.JPG",
                                  "--form-string", "blank="});

  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.Header("Content-Type"), "text/plain; charset=utf-8");
  // Files are listed first, then fields in posted order, keeping the repeated tag and the empty
  // blank. The client path is reported with each backslash doubled, and first: names the first
  // file.
  EXPECT_EQ(answer.body,
            "upload: ok 3\n"
            "count: 3\n"
            "file: \"u7_bytes_a.bin\" \"data\" \"bytes.bin\" 1048653\n"
            "file: \"u7_notes_a.txt\" \"notes\" \"notes.txt\" 43\n"
            "file: \"u7_Photo_a.JPG\" \"picture\" \"C:\\\\Users\\\\ann\\\\Photo.JPG\" 300\n"
            "field: \"title\" \"" + title + "\"\n"
            "field: \"tag\" \"a\"\n"
            "field: \"tag\" \"b\"\n"
            "field: \"blank\" \"\"\n"
            "first: \"u7_bytes_a.bin\" 1048653\n");
  // The empty file is neither written nor listed.
  const FolderContents expected{{"u7_bytes_a.bin", binary}, {"u7_notes_a.txt", notes}, {"u7_Photo_a.JPG", photo}};
  // EXPECT_TRUE on == keeps a mismatch from dumping the megabyte file into the failure message.
  EXPECT_TRUE(Uploaded("several") == expected) << "the upload folder differs from the files sent";
}

// Settings that refuse a file: the page reports the error with its number
// and description, and whatever the upload wrote before is deleted again.
TEST_F(UploadPage, RulesDecideWhatIsKept) {
  // Each case posts the note field and then its files as f0, f1, ... in order; kept is what must
  // remain in the case's folder afterwards.
  struct Case {
    std::string name;
    std::string settings;
    std::vector<std::pair<std::string, std::string>> files;  // client name, content
    std::string report;
    FolderContents kept;
  };
  // 1000 bytes starting at value 7, used alone and with one extra byte, so the files sit exactly
  // on and just over max=1000.
  const std::string bytes1000 = AllByteValues(1000, 7);
  // ext=txt,%20PNG decodes to "txt, PNG", and the allowed case shows c.png passes, so neither the
  // space nor the letter case matters. With keep=1 a refused upload still lists its allowed files,
  // but the folder stays empty. max=1000 accepts exactly 1000 bytes, yet quota=1005 counts as
  // reached by 1000 + 5 = 1005 bytes. first: still names the first file when count is 0.
  const Case cases[] = {
      {"refused_extension",
       "ext=txt,%20PNG",
       {{"a.txt", "alpha"}, {"b.exe", "MZ"}, {"c.png", "png"}},
       "upload: failed -2143289292 0x80400034 \"The file extension is not allowed.\"\n"
       "count: 0\n"
       "field: \"note\" \"kept\"\n"
       "first: \"a.txt\" 5\n",
       {}},
      {"refused_extension_listed",
       "ext=txt,png&keep=1",
       {{"a.txt", "alpha"}, {"b.exe", "MZ"}, {"c.png", "png"}},
       "upload: failed -2143289292 0x80400034 \"The file extension is not allowed.\"\n"
       "count: 2\n"
       "file: \"a.txt\" \"f0\" \"a.txt\" 5\n"
       "file: \"c.png\" \"f2\" \"c.png\" 3\n"
       "field: \"note\" \"kept\"\n"
       "first: \"a.txt\" 5\n",
       {}},
      {"allowed_extensions",
       "ext=txt,%20PNG",
       {{"a.txt", "alpha"}, {"c.png", "png"}},
       "upload: ok 2\n"
       "count: 2\n"
       "file: \"a.txt\" \"f0\" \"a.txt\" 5\n"
       "file: \"c.png\" \"f1\" \"c.png\" 3\n"
       "field: \"note\" \"kept\"\n"
       "first: \"a.txt\" 5\n",
       {{"a.txt", "alpha"}, {"c.png", "png"}}},
      {"too_large",
       "max=1000",
       {{"exact.bin", bytes1000}, {"over.bin", bytes1000 + "x"}},
       "upload: failed -2143289295 0x80400031 \"The size of an uploaded file exceeded the maximum defined by the "
       "property MaxFileSize.\"\n"
       "count: 0\n"
       "field: \"note\" \"kept\"\n"
       "first: \"exact.bin\" 1000\n",
       {}},
      {"exactly_the_maximum",
       "max=1000",
       {{"exact.bin", bytes1000}},
       "upload: ok 1\n"
       "count: 1\n"
       "file: \"exact.bin\" \"f0\" \"exact.bin\" 1000\n"
       "field: \"note\" \"kept\"\n"
       "first: \"exact.bin\" 1000\n",
       {{"exact.bin", bytes1000}}},
      {"quota_used_up",
       "quota=1005",
       {{"first.bin", bytes1000}, {"second.bin", "12345"}},
       "upload: failed -2143289294 0x80400032 \"The uploaded file(s) cannot be saved due to the diskquota specified "
       "was reached.\"\n"
       "count: 0\n"
       "field: \"note\" \"kept\"\n"
       "first: \"first.bin\" 1000\n",
       {}},
      {"no_extension_allowed",
       "emptyext=1",
       {{"README", "read me"}},
       "upload: ok 1\n"
       "count: 1\n"
       "file: \"README\" \"f0\" \"README\" 7\n"
       "field: \"note\" \"kept\"\n"
       "first: \"README\" 7\n",
       {{"README", "read me"}}},
  };
  // Each case gets its own sent folder and its own upload folder, so nothing a case leaves behind
  // affects the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir sent;
    std::vector<std::string> form{"--form-string", "note=kept"};
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const auto& [clientName, content] = c.files[i];
      servetest::WriteFile(sent.File(clientName), content);
      // Field names follow each file's position in the case, so f0 and f2 in a report show which
      // files survived.
      form.insert(form.end(), {"-F", "f" + std::to_string(i) + "=@" + sent.File(clientName)});
    }
    const HttpAnswer answer = Post("folder=" + NewFolder(c.name) + "&" + c.settings, form);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.report);
    // On a mismatch only the number of files kept is printed.
    EXPECT_TRUE(Uploaded(c.name) == c.kept) << Uploaded(c.name).size() << " files kept";
  }
}

TEST_F(UploadPage, WithoutAFolderFilesAreListedButNotWritten) {
  servetest::WriteFile(sent_.File("listed-only.txt"), "alpha");
  // The query has no folder=, only the extension rule.
  const HttpAnswer answer = Post("ext=txt", {"-F", "f=@" + sent_.File("listed-only.txt")});
  EXPECT_EQ(answer.body,
            "upload: ok 1\ncount: 1\nfile: \"listed-only.txt\" \"f\" \"listed-only.txt\" 5\n"
            "first: \"listed-only.txt\" 5\n");
  // Walks the whole site copy, .uploads included; no other test uses this file name.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site_->SitePath()))
    EXPECT_NE(entry.path().filename(), "listed-only.txt") << entry.path();
}

// The example application of examples/upload: its form, and its handler
// saving into the site's hidden .uploads folder.
TEST(UploadExample, SavesWhatTheFormPosts) {
  // Uses its own server over the example application rather than the shared test pages, and Start
  // registers the module for it as well.
  SiteCopy site;
  std::string failure;
  ASSERT_TRUE(site.Start(NORVA_UPLOAD_EXAMPLE, &failure)) << failure;
  // remove works here because Start has just made the folder and it is still empty.
  std::filesystem::remove(site.UploadFolder(""));  // the handler's quota makes it again

  // A GET of the site root must return the upload form with multipart encoding and multiple file
  // selection.
  const HttpAnswer form = Curl({site.Url("/")});
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find("enctype=\"multipart/form-data\""), std::string::npos) << form.body;
  EXPECT_NE(form.body.find("multiple"), std::string::npos) << form.body;

  TempDir sent;
  const std::string image = AllByteValues(70000, 3);
  servetest::WriteFile(sent.File("chart.png"), image);
  servetest::WriteFile(sent.File("minutes.txt"), "Minutes <draft>\n");
  // Two files under the one field name files, plus a note field holding a multi-byte character.
  const HttpAnswer saved = Curl({"--form-string", "note=Q3 \xE2\x82\xAC figures", "-F",
                                 "files=@" + sent.File("chart.png"), "-F", "files=@" + sent.File("minutes.txt"),
                                 site.Url("/upload.asp")});
  EXPECT_EQ(saved.status, 200);
  EXPECT_NE(saved.body.find("<span id=\"count\">2</span>"), std::string::npos) << saved.body;
  EXPECT_NE(saved.body.find("Q3 \xE2\x82\xAC figures"), std::string::npos) << saved.body;
  EXPECT_NE(saved.body.find("<td>minutes.txt</td>"), std::string::npos) << saved.body;
  // 70000 is the size of chart.png, shown in the page's table.
  EXPECT_NE(saved.body.find("<td>70000</td>"), std::string::npos) << saved.body;
  const FolderContents expected{{"chart.png", image}, {"minutes.txt", "Minutes <draft>\n"}};
  EXPECT_TRUE(ContentsOf(site.UploadFolder("")) == expected) << "the upload folder differs from the files sent";

  // The hidden folder is never served, and a refused file is reported.
  EXPECT_EQ(Curl({site.Url("/.uploads/minutes.txt")}).status, 404);
  // A second post carrying only an .exe file; the page must report the refusal with its number and
  // leave the two earlier files in place.
  servetest::WriteFile(sent.File("setup.exe"), "MZ");
  const HttpAnswer refused = Curl({"-F", "files=@" + sent.File("setup.exe"), site.Url("/upload.asp")});
  EXPECT_NE(refused.body.find("The file extension is not allowed."), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("0x80400034"), std::string::npos) << refused.body;
  EXPECT_TRUE(ContentsOf(site.UploadFolder("")) == expected);
  // Stops this test's own server and expects a zero exit status.
  EXPECT_EQ(site.Stop(), 0) << site.Stderr();
}

}  // namespace
