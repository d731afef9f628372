// Which picture addresses a catalogue answer may bring in, with a catalogue on the web and with one
// on this machine (as the tests' stub).
#include "platform/web_addresses.h"

#include <gtest/gtest.h>

using namespace harmora;

namespace {

TEST(CataloguePictureAddresses, OnlyWebAddressesOffTheLocalNetworkUnlessTheCatalogueIsOnIt) {
    struct Case {
        // Kept as plain text so that a failure prints the spelling of the row and not QUrl's form
        // of it.
        const char* address;
        // The two expected answers. No row is true and then false: a local catalogue only widens
        // what is allowed.
        bool withWebCatalogue, withLocalCatalogue;
    } cases[] = {
        {"https://cdn.example/images/cover/1/480x480.jpg", true, true},
        {"http://cdn.example:8080/a.jpg", true, true},
        {"http://8.8.8.8/a.jpg", true, true},
        {"http://172.32.0.1/a.jpg", true, true},  // just past 172.16/12
        {"http://[2001:db8::1]/a.jpg", true, true},
        {"http://localhost.example/a.jpg", true, true},
        // this machine
        {"http://127.0.0.1:8080/a.jpg", false, true},
        {"http://127.255.0.9/a.jpg", false, true},
        {"http://2130706433/a.jpg", false, true},  // 127.0.0.1 as one number
        {"http://0x7f.1/a.jpg", false, true},      // and in short hex
        {"http://127.0.0.1./a.jpg", false, true},  // with the root's dot
        {"http://localhost/a.jpg", false, true},
        {"http://LOCALHOST.:80/a.jpg", false, true},
        {"http://api.localhost/a.jpg", false, true},
        {"http://[::1]/a.jpg", false, true},
        {"http://[::ffff:127.0.0.1]/a.jpg", false, true},
        {"http://0.0.0.0/a.jpg", false, true},
        {"http://[::]/a.jpg", false, true},
        // private networks
        {"http://10.1.2.3/a.jpg", false, true},
        {"http://172.16.0.1/a.jpg", false, true},
        {"http://172.31.255.254/a.jpg", false, true},
        {"https://192.168.1.1/a.jpg", false, true},
        {"http://[fc00::1]/a.jpg", false, true},
        {"http://[fd12:3456::1]/a.jpg", false, true},
        {"http://[::ffff:10.0.0.1]/a.jpg", false, true},
        // link-local
        {"http://169.254.169.254/latest/meta-data", false, true},
        {"http://[fe80::1]/a.jpg", false, true},
        {"http://[fe80::1%25eth0]/a.jpg", false, true},
        // no web address at all
        {"file:///etc/passwd", false, false},
        {"ftp://cdn.example/a.jpg", false, false},
        {"/home/someone/cover.jpg", false, false},
        {"https:///a.jpg", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const QUrl address(QString::fromLatin1(c.address));
        for (const char* base : {"https://api.catalogue.example", ""})
            EXPECT_EQ(isAllowedPictureAddress(address, QString::fromLatin1(base)), c.withWebCatalogue)
                << c.address << " with the catalogue at \"" << base << "\"";
        for (const char* base : {"http://127.0.0.1:41234", "http://localhost:8080/api", "http://192.168.0.10"})
            EXPECT_EQ(isAllowedPictureAddress(address, QString::fromLatin1(base)), c.withLocalCatalogue)
                << c.address << " with the catalogue at " << base;
    }
}

}  // namespace
