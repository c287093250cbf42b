#include "platform/smb_url.h"

#include <gtest/gtest.h>

namespace rd::smb {

namespace {

// What a good address comes to: user|server|share|path.
std::string Parts(const std::string& text) {
    std::string problem;
    const std::optional<Url> url = ParseUrl(text, problem);
    if (!url)
        return "refused: " + problem;
    return url->user + "|" + url->Server() + "|" + url->share + "|" + url->Path();
}

}  // namespace

TEST(SmbUrl, SchemeInAnyCase) {
    EXPECT_TRUE(IsUrl("smb://nas/share"));
    EXPECT_TRUE(IsUrl("SMB://nas/share"));
    EXPECT_TRUE(IsUrl("sMb://"));
    EXPECT_FALSE(IsUrl("smb:/nas/share"));
    EXPECT_FALSE(IsUrl("./smb://nas"));
    EXPECT_FALSE(IsUrl("smbx://nas"));
}

TEST(SmbUrl, Addresses) {
    const struct {
        const char* text;
        const char* parts;
    } rows[] = {
        {"smb://nas/share", "|nas|share|"},
        {"smb://127.0.0.1:4455/rw/d/", "|127.0.0.1:4455|rw|d"},
        {"SMB://anna@nas/Fotos/2024//Sommer/./", "anna|nas|Fotos|2024/Sommer"},
        {"smb://dom%3Banna@nas/s", "dom;anna|nas|s|"},
        {"smb://[fe80::1]:4455/s/a", "|[fe80::1]:4455|s|a"},
        {"smb://[::1]/s", "|[::1]|s|"},
        {"smb://nas/Fotos-%C3%A4%C3%9F/a%20b%25", "|nas|Fotos-äß|a b%"},
        {"smb://nas/Fotos-äß/x", "|nas|Fotos-äß|x"},
        {"smb://nas", "refused: no share"},
        {"smb://nas/", "refused: no share"},
        {"smb://nas//s", "refused: no share"},
        {"smb:///s", "refused: no server"},
        {"smb://anna@/s", "refused: no server"},
        {"smb://nas:0/s", "refused: the port '0' is not a number from 1 to 65535"},
        {"smb://nas:65536/s", "refused: the port '65536' is not a number from 1 to 65535"},
        {"smb://nas:/s", "refused: the port '' is not a number from 1 to 65535"},
        {"smb://[fe80::1/s", "refused: an IPv6 address without its closing ']'"},
        {"smb://anna:secret@nas/s",
         "refused: a password in the address (give it in a "
         "credentials file)"},
        {"smb://nas/s/../etc", "refused: a '..' name"},
        {"smb://nas/s/%2E%2E/etc", "refused: a '..' name"},
        {"smb://nas/../s", "refused: a '..' name"},
        {"smb://nas/s/a%00b", "refused: a name with a NUL character"},
        {"smb://nas/s/a%2Fb", "refused: a name with an encoded '/'"},
        {"smb://nas/s/100%", "refused: a '%' that is not followed by two hexadecimal digits"},
        {"smb://nas/s/%zz", "refused: a '%' that is not followed by two hexadecimal digits"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Parts(row.text), row.parts) << row.text;
}

TEST(SmbUrl, NulInTheTextIsRefused) {
    std::string problem;
    EXPECT_FALSE(ParseUrl(std::string_view("smb://nas/s/a\0b", 16), problem));
    EXPECT_EQ(problem, "a name with a NUL character");
}

}  // namespace rd::smb
