// Where the ticket key comes from: the environment, the registry or the
// random source, and that every codec of a process shares it.
#include "ticket_key.h"

#include "imap_errors.h"
#include "ticket_codec.h"

#include <norva/error_info.h>
#include <norva/registry.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace norva::imap {
namespace {

constexpr std::u16string_view kClassKey = u"CLSID\\{214A7F4B-FAC0-44CB-B837-819C2602F8B1}";

// Sets or unsets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { Set(old_ ? old_->c_str() : nullptr); }

  void Set(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Each test gets a registry file of its own and no key in the environment.
class TicketKeyTest : public ::testing::Test {
 protected:
  TicketKeyTest() : directory_(MakeDirectory()), registryFile_(directory_ + "/registry") {}
  ~TicketKeyTest() override { std::filesystem::remove_all(directory_); }

  static std::string MakeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norva-ticket-key-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  static void SetRegistryKey(const char16_t* value) {
    ASSERT_EQ(EditRegistry([&](RegistryTree& tree) {
                if (value) {
                  tree.SetValue(kClassKey, kTicketKeyValueName, value);
                } else {
                  tree.DeleteValue(kClassKey, kTicketKeyValueName);
                }
                return S_OK;
              }),
              S_OK);
  }

  std::string directory_;
  std::string registryFile_;
  ScopedEnvironment registry_{"NORVA_REGISTRY", registryFile_.c_str()};
  ScopedEnvironment key_{kTicketKeyVariable, nullptr};
};

TEST_F(TicketKeyTest, EnvironmentWinsOverRegistry) {
  struct Case {
    const char* name;
    const char* environment;
    const char16_t* registry;
    std::optional<std::u16string> expected;
  };
  const Case cases[] = {
      {"both set", "Env-Key-01234567", u"Reg-Key-01234567", u"Env-Key-01234567"},
      {"environment only", "Env-Key-01234567", nullptr, u"Env-Key-01234567"},
      {"registry only", nullptr, u"Reg-Key-01234567", u"Reg-Key-01234567"},
      {"empty environment falls through", "", u"Reg-Key-01234567", u"Reg-Key-01234567"},
      {"empty registry value is no key", nullptr, u"", std::nullopt},
      {"neither", nullptr, nullptr, std::nullopt},
      // A key of the wrong length is still the configured key; it disables the cipher.
      {"wrong length in the environment", "short", u"Reg-Key-01234567", u"short"},
      {"wrong length in the registry", nullptr, u"a key that is far too long", u"a key that is far too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    key_.Set(c.environment);
    SetRegistryKey(c.registry);
    EXPECT_EQ(ConfiguredTicketKey(), c.expected);
  }
}

TEST_F(TicketKeyTest, ValueElsewhereInTheRegistryIsNoKey) {
  ASSERT_EQ(EditRegistry([](RegistryTree& tree) {
              tree.SetValue(kClassKey, u"", u"IMAP Class");
              tree.SetValue(u"CLSID\\{664C9E97-E58C-4BD1-A283-46BB68DB37EC}", kTicketKeyValueName, u"Other-Key-012345");
              return S_OK;
            }),
            S_OK);
  EXPECT_EQ(ConfiguredTicketKey(), std::nullopt);
}

TEST_F(TicketKeyTest, DamagedRegistryIsNoKeyAndLeavesNoErrorBehind) {
  {
    std::FILE* file = std::fopen(registryFile_.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("this is not a registry file\n[[[\n", file);
    std::fclose(file);
  }
  EXPECT_EQ(ConfiguredTicketKey(), std::nullopt);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);
}

TEST(TicketRandomKey, SixteenPrintableCharactersThatDifferEveryTime) {
  std::set<std::u16string> keys;
  std::set<char16_t> characters;
  for (int i = 0; i < 200; ++i) {
    const std::u16string key = MakeRandomTicketKey();
    ASSERT_EQ(key.size(), kTicketKeyLength);
    for (char16_t c : key) {
      ASSERT_GE(c, 0x21);
      ASSERT_LE(c, 0x7E);
      characters.insert(c);
    }
    EXPECT_TRUE(TicketCipher(key).Enabled());
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 200u);
  // 3200 draws from 94 characters miss none of them in practice.
  EXPECT_EQ(characters.size(), 94u);
}

// Tickets of one codec validate in every other codec of the process, whatever
// its time-out.
TEST(TicketProcessKey, SharedByEveryCodecOfTheProcess) {
  EXPECT_EQ(&ProcessTicketKey(), &ProcessTicketKey());
  const TicketCodec manager(900);
  const TicketCodec object(30);
  Bstr ticket, sessionId, validated;
  ASSERT_EQ(manager.Issue(ticket.Out(), sessionId.Out()), S_OK);
  ASSERT_EQ(object.Validate(ticket.View(), validated.Out()), S_OK);
  EXPECT_EQ(validated.View(), sessionId.View());
}

// What a fresh process does with its settings. Each case runs in a new
// process, so that the process key is decided there for the first time.
TEST_F(TicketKeyTest, FreshProcessTakesTheConfiguredKey) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const char* environment;
    const char16_t* registry;
    std::u16string_view deciphersWith;  // empty: the key disables every codec
  };
  const Case cases[] = {
      {"environment", "Env-Key-01234567", u"Reg-Key-01234567", u"Env-Key-01234567"},
      {"registry", nullptr, u"Reg-Key-01234567", u"Reg-Key-01234567"},
      {"wrong length", "0123456789abcde", nullptr, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    key_.Set(c.environment);
    SetRegistryKey(c.registry);
    const auto run = [&c] {
      const TicketCodec codec(900);
      Bstr ticket;
      const HRESULT issued = codec.Issue(ticket.Out(), nullptr);
      if (c.deciphersWith.empty()) {
        // Log-ons fail with E_OUTOFMEMORY, validations and refreshes with E_INVALIDARG.
        Bstr sessionId, refreshed;
        const bool disabled = issued == E_OUTOFMEMORY &&
                              codec.Validate(u"3467c1e9afe8375d", sessionId.Out()) == E_INVALIDARG &&
                              codec.Refresh(u"3467c1e9afe8375d", refreshed.Out()) == E_INVALIDARG;
        std::exit(disabled ? 0 : 1);
      }
      std::u16string plaintext;
      if (issued != S_OK || FAILED(TicketCipher(c.deciphersWith).Decipher(ticket.View(), &plaintext))) std::exit(2);
      std::exit(plaintext.starts_with(kTicketMarker) ? 0 : 3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace norva::imap
