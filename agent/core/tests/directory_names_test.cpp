// Which texts count as DNS names: the rule for the domain columns of a row and the tool's /domain.
#include <gtest/gtest.h>

#include <string>

#include "agent/core/directory_names.h"

TEST(DnsName, LabelsOfLettersDigitsHyphenAndUnderscore) {
    const std::string label63(63, 'a');
    struct Case {
        std::string name;
        bool dns;
    } cases[] = {
        {"kunde.de", true},
        {"kunde-01.test", true},
        {"KUNDE.De", true},
        {"_dmarc.kunde.de", true},
        {"localhost", true},
        {"m\u00fcller-b\u00e4ckerei.de", true},   // müller-bäckerei.de
        {"\u4f8b\u3048.\u30c6\u30b9\u30c8", true},  // Japanese letters
        {"\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444", true},
        {"xn--mller-kva.de", true},
        {label63 + ".de", true},
        {label63 + "a.de", false},  // 64 characters
        {std::string(62, 'a') + "\u00fc.de", true},  // 63 characters, 64 bytes
        {"", false},
        {".", false},
        {".kunde.de", false},
        {"kunde.de.", false},
        {"kunde..de", false},
        {"-kunde.de", false},
        {"kunde-.de", false},
        {"kunde.-de", false},
        {"kunde-01.test\\evil", false},
        {"kunde-01.test/evil", false},
        {"../kunde.de", false},
        {"kunde.de ", false},
        {" ", false},
        {"kun de.de", false},
        {"kunde.de\nx", false},
        {"kunde.de\t", false},
        {"kunde'.de", false},
        {"kunde\".de", false},
        {"ku,nde.de", false},
        {"ku+nde.de", false},
        {"ku;nde.de", false},
        {"<kunde>.de", false},
        {"ku=nde.de", false},
        {"#kunde.de", false},
        {"*)(cn=*", false},
        {"$(id).de", false},
        {"`id`.de", false},
        {"kunde@de", false},
        {"kunde%2fde", false},
        {"kunde\u3002de", false},   // ideographic full stop
        {"kunde\uff0ede", false},   // fullwidth full stop
        {"kunde\uff0fde", false},   // fullwidth solidus
        {"kunde\u2215de", false},   // division slash
        {"kunde\u00a0de", false},   // no-break space
        {"kunde\u200bde", false},   // zero-width space
        {"kunde\xc3.de", false},    // cut UTF-8 sequence
        {"kunde\xc0\xaf.de", false},  // overlong "/"
        {"kunde\xed\xa0\x80.de", false},  // surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(kwm::fncIstDnsName(c.name), c.dns) << c.name;
}
