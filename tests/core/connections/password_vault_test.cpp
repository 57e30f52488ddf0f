/*
 * Checks the Base64 helpers against known pairs and malformed text, then drives the password vault
 * with key files in a temporary folder. The long vault test depends on its order: opening comes
 * first, while no key file exists, the first seal creates the key, and that one sealed value is
 * then reopened, altered and tried under a different key. The last test starts from a key file
 * with unusable content.
 */
#include "core/connections/password_vault.h"
#include "tests/core/shell/temp_folder.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace std::string_literals;

struct Base64Case {
    std::string bytes;
    std::string text;
};
class Base64Test : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesAndDecodesRfc4648Vectors)
{
    EXPECT_EQ(EncodeBase64(GetParam().bytes), GetParam().text);
    // Starting from a stale value proves that the output is overwritten: for the empty text, an
    // untouched empty string would pass unnoticed.
    std::string decoded = "stale";
    EXPECT_TRUE(DecodeBase64(GetParam().text, decoded));
    EXPECT_EQ(decoded, GetParam().bytes);
}

// One to six bytes cover each padding length twice. The last row reaches the end of the alphabet:
// 00 ff fe splits into the 6-bit values 0, 15, 63 and 62, hence "AP/+". Its explicit length 3
// keeps the leading NUL.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Test,
                         testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="},
                                         Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                         Base64Case{"foob", "Zm9vYg=="},
                                         Base64Case{"fooba", "Zm9vYmE="},
                                         Base64Case{"foobar", "Zm9vYmFy"},
                                         Base64Case{std::string("\0\xff\xfe", 3), "AP/+"}));

TEST(Base64, RejectsAnythingButStrictBase64)
{
    // "Zm9v-_8=" has a valid length and padding, so only its URL-style alphabet can get it
    // refused.
    for (const char* text : {"Zg=", "Zm9v\n", "Zm9v ", "Zm!v", "Z===", "====", "Zm9v-_8="}) {
        std::string decoded = "stale";
        EXPECT_FALSE(DecodeBase64(text, decoded)) << text;
        EXPECT_EQ(decoded, "");
    }
}

TEST(PasswordVault, SealsAndOpensWithAKeyFileCreatedOnFirstUse)
{
    TTempFolder tmp;
    const std::string keyFile = tmp / "keys/profile.key";
    TPasswordVault vault(keyFile, false);
    std::string password = "stale";
    EXPECT_FALSE(vault.Open("VTS1 but far too short", password));
    EXPECT_FALSE(std::filesystem::exists(keyFile)) << "opening never creates a key";

    // The s suffix keeps the embedded NUL; as a plain C string the secret would end after the "w".
    const std::string secret = "pa:ss\"w\0rd \xc3\xa9"s;
    const std::string sealed = vault.Seal(secret);
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(TPasswordVault::IsSealed(sealed));
    EXPECT_EQ(sealed.find(secret), std::string::npos);
    EXPECT_NE(vault.Seal(secret), sealed) << "every seal has its own nonce";

    ASSERT_TRUE(vault.Open(sealed, password));
    EXPECT_EQ(password, secret);
    TPasswordVault sameUser(keyFile, false);
    ASSERT_TRUE(sameUser.Open(sealed, password));
    EXPECT_EQ(password, secret);
    ASSERT_TRUE(sameUser.Open(sameUser.Seal(""), password));
    EXPECT_EQ(password, "");

    std::string tampered = sealed;
    tampered.back() ^= 1;
    EXPECT_FALSE(vault.Open(tampered, password));
    EXPECT_EQ(password, "");
    // Starts again from the intact value, so the fourth byte is the only difference.
    tampered = sealed;
    tampered[3] = '2';
    EXPECT_FALSE(vault.Open(tampered, password)) << "the format tag is authenticated";

    TPasswordVault otherUser(tmp / "other.key", false);
    EXPECT_FALSE(otherUser.Open(sealed, password));
}

TEST(PasswordVault, DamagedKeyFileIsNeverReplaced)
{
    TTempFolder tmp;
    const std::string keyFile = tmp / "profile.key";
    writeTestFile(keyFile, "not a key\n");
    TPasswordVault vault(keyFile, false);
    // Sealing must throw here: a fresh key written over the file would leave values sealed under
    // the earlier key impossible to open.
    EXPECT_THROW(vault.Seal("x"), std::runtime_error);
    EXPECT_EQ(readTestFile(keyFile), "not a key\n");
}
