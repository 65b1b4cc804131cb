// SPDX-License-Identifier: GPL-3.0-or-later
// What was heard, on the site: the quarter-hour peaks a month's channel view is made of, the
// carriers kept in a day's folder, the feed's escaping, ids and times, and the published
// address it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "site/channel_month.h"
#include "site/day_heard.h"
#include "site/site_feed.h"
#include "site/site_text.h"

using namespace talvor;

using namespace std::chrono;

namespace {

// Records at the given minutes of the day, every level 30 but those planted.
struct Planted {
    int minute, khz;
    int32_t level;
};
std::vector<unsigned char> RecordsAt(const std::vector<int>& minutes,
                                     const std::vector<Planted>& planted) {
    std::vector<unsigned char> bytes(minutes.size() * kDayLogRecordSize, 0);
    for (size_t k = 0; k < minutes.size(); ++k) {
        DayLogRecord* r = bytes.data() + k * kDayLogRecordSize;
        char text[32];
        std::snprintf(text, sizeof text, "2025-11-20 %02d:%02d", minutes[k] / 60, minutes[k] % 60);
        SetTimeText(r, text);
        for (int f = kBandFirstKhz; f <= kBandLastKhz; ++f) SetLevel(r, f, 30);
        for (const Planted& p : planted) {
            if (p.minute == minutes[k]) SetLevel(r, p.khz, p.level);
        }
    }
    return bytes;
}

Carrier MakeCarrier(int khz, int first, int last, int peak, bool isNew) {
    Carrier c;
    c.khz = khz;
    c.firstMinute = first;
    c.lastMinute = last;
    c.minutes = last - first + 1;
    c.peakLevel = peak;
    c.isNew = isNew;
    return c;
}

}  // namespace

// Each quarter hour's highest level as the chart draws it, where the log has a record.
TEST(ChannelMonth, QuarterPeaksAreTheHighestLevelOfEachQuarterHourAsTheChartDrawsIt) {
    // Records out of order; none from 01:00 to 01:14; quarter hour 2 has only its last minute.
    std::vector<int> minutes = {75, 0, 14, 44, 15, 29, 1439};
    std::vector<Planted> planted = {{0, 520, 100},          {14, 520, 120}, {15, 1080, 187},
                                    {29, 1080, 186},        {44, 600, 256}, {44, 601, 1000},
                                    {44, 602, 1001},        {44, 603, -5},  {75, 1700, 255},
                                    {1439, 1000, INT32_MAX}};
    std::vector<unsigned char> bytes = RecordsAt(minutes, planted);
    QuarterPeaks peaks = QuarterPeaksOf({bytes.data(), int(minutes.size())});
    struct Case {
        int khz, quarter, level;
    } cases[] = {
        {520, 0, 120}, {521, 0, 30}, {1080, 1, 187}, {600, 2, 255}, {601, 2, 255},
        {602, 2, 0},   {603, 2, 0},  {1700, 5, 255}, {1000, 95, 0}, {1080, 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peaks.levels[size_t(c.khz - kBandFirstKhz) * kQuarterHours + size_t(c.quarter)],
                  c.level)
            << c.khz << " kHz, quarter " << c.quarter;
    }

    // The day's file keeps each range as one stream, which the month's scripts carry as it is
    // (what a page unpacks of them, the browser test reads against the log).
    std::string text;
    ASSERT_TRUE(PeaksText(peaks, &text));
    DayPeaks kept;
    ASSERT_TRUE(ParsePeaksText(text, &kept));
    std::string present(kQuarterHours, '0');
    for (int q : {0, 1, 2, 5, 95}) present[size_t(q)] = '1';
    EXPECT_EQ(kept.present, present);
    ASSERT_EQ(kept.ranges.size(), size_t(kPeakRanges));
    EXPECT_EQ(PeakRangeLastKhz(kPeakRanges - 1), kBandLastKhz);
    std::string script = MonthPeaksScript(2, {nullptr, &kept});
    EXPECT_NE(script.find("[920] = [\nnull,\n\"" + kept.ranges[2] + "\"\n];"), std::string::npos)
        << script.substr(0, 400);
    for (const std::string& bad :
         {std::string(), text.substr(0, text.size() / 2), text + "1720 AAAA\n",
          std::string(text).replace(text.find("present ") + 8, 1, "2")}) {
        EXPECT_FALSE(ParsePeaksText(bad, &kept)) << bad.substr(0, 80);
    }
}

// The kept peaks are read by hand, split where a string stream splits (any of the C locale's
// white space) and each range checked as base64, whose '=' may only pad its last two places.
TEST(ChannelMonth, KeptPeaksTextSplitsAtWhiteSpaceAndRefusesWhatIsNotBase64) {
    std::vector<unsigned char> bytes = RecordsAt({0, 15, 30}, {{15, 700, 90}});
    std::string text;
    ASSERT_TRUE(PeaksText(QuarterPeaksOf({bytes.data(), 3}), &text));
    DayPeaks kept;
    ASSERT_TRUE(ParsePeaksText(text, &kept));
    const std::string stream = kept.ranges[1];
    const size_t at = text.find(stream);
    ASSERT_NE(at, std::string::npos);
    auto withStream = [&](const std::string& replaced) {
        return std::string(text).replace(at, stream.size(), replaced);
    };
    auto withSpace = [&](const std::string& space) {
        return std::string(text).replace(at - 1, 1, space);
    };
    struct Case {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"tabs, returns and several spaces", withSpace("\t\r\n \v\f"), true},
        {"no space before a stream", withSpace(""), false},
        {"a padded end", withStream(stream.substr(0, stream.size() - 4) + "AA=="), true},
        {"'=' before the last two places", withStream("A=AA" + stream.substr(4)), false},
        {"a letter outside base64", withStream("A-AA" + stream.substr(4)), false},
        {"a length not a multiple of 4", withStream(stream + "A"), false},
        {"a space after the header", std::string(text).insert(text.find('\n'), " "), false},
        {"the header alone", std::string(kPeaksHeader) + "\n", false},
        {"white space at the end", text + " \n\t", true},
    };
    for (const Case& c : cases) {
        DayPeaks read;
        EXPECT_EQ(ParsePeaksText(c.text, &read), c.read) << c.what;
    }
}

TEST(DayHeard, CarriersFileComesBackAndRefusesWhatIsNotOne) {
    std::vector<Carrier> carriers = {MakeCarrier(531, 0, 9, 60, false),
                                     MakeCarrier(1080, 130, 339, 187, false),
                                     MakeCarrier(1700, 1000, 1439, 255, false)};
    std::string text = CarriersText(carriers, 1439);
    std::vector<Carrier> back;
    int last = 0;
    ASSERT_TRUE(ParseCarriersText(text, &back, &last));
    EXPECT_EQ(last, 1439);
    EXPECT_EQ(CarriersText(back, last), text);
    EXPECT_EQ(back[1].minutes, 210);
    const std::string header = "talvor carriers 1\nlast 1439\n";
    for (const std::string& bad :
         {std::string(), header.substr(0, 18), std::string("talvor carriers 2\nlast 1439\n"),
          std::string("talvor carriers 1\nlast 1440\n"), header + "1080 130 339\n",
          header + "519 0 9 60\n", header + "1080 340 339 60\n", header + "1080 0 1440 60\n",
          header + "1080 0 9 256\n", header + "1080 0 9 sixty\n"}) {
        EXPECT_FALSE(ParseCarriersText(bad, &back, &last)) << bad;
    }
}

// A station's text reaches a feed reader as the text it is: escaped for HTML, the HTML escaped for
// XML, and no character that XML forbids.
TEST(SiteFeed, StationTextIsEscapedTwiceAndNeverBreaksTheXml) {
    struct Case {
        const char* text;
        const char* xml;  // EscapeXml
        const char* inContent;
    } cases[] = {
        {"Radio <b>&\"'", "Radio &lt;b&gt;&amp;&quot;&#39;",
         "Radio &amp;lt;b&amp;gt;&amp;amp;&amp;quot;&amp;#39;"},
        {"Bell\x07 Tab\t", "Bell\xEF\xBF\xBD Tab\t", "Bell\xEF\xBF\xBD Tab\t"},
        {"Caf\xE9", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Not \xEF\xBF\xBE\xEF\xBF\xBF", "Not \xEF\xBF\xBD\xEF\xBF\xBD",
         "Not \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeXml(c.text), c.xml) << c.text;
        std::string quoted;
        for (const char* t = c.text; *t != '\0'; ++t)
            quoted += *t == '"' ? "\"\"" : std::string(1, *t);
        StationList stations = ParseStationList("1080,\"" + quoted + "\",\n");
        ASSERT_EQ(stations.stations.size(), 1u) << c.text;
        KeptDay day{{sys_days{2025y / 11 / 20}, {MakeCarrier(1080, 130, 339, 187, true)}}, 1439};
        std::string feed =
            FeedXml({&day}, stations, "Here & <there>", {"00112233445566778899aabb", ""});
        EXPECT_NE(feed.find("peak 187: " + std::string(c.inContent) + "&lt;/li&gt;"),
                  std::string::npos)
            << c.text << "\n"
            << feed;
        EXPECT_NE(feed.find("<title>Here &amp; &lt;there&gt;: medium wave"), std::string::npos);
    }
}

// A feed reader sees an entry as new only once: the same days give the same ids and times,
// whatever the run; another day or another site gives other ids.
TEST(SiteFeed, IdsAndTimesComeFromTheSiteAndTheDayOnly) {
    StationList stations;
    SiteSettings site{"00112233445566778899aabb", ""};
    KeptDay first{{sys_days{2025y / 11 / 19}, {MakeCarrier(1080, 0, 99, 100, false)}}, 1439};
    KeptDay second{{sys_days{2025y / 11 / 20}, {MakeCarrier(1080, 0, 99, 100, true)}}, 600};
    std::string feed = FeedXml({&second, &first}, stations, "LONDON", site);
    EXPECT_EQ(FeedXml({&second, &first}, stations, "LONDON", site), feed);
    std::regex id(
        "<id>(urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})</id>");
    std::vector<std::string> ids;
    for (std::sregex_iterator m(feed.begin(), feed.end(), id), end; m != end; ++m) {
        ids.push_back((*m)[1]);
    }
    ASSERT_EQ(ids.size(), 3u) << feed;  // the feed's and an entry's a day
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
    EXPECT_EQ(ids[1],
              SiteUuid(site.id, uint32_t((sys_days{2025y / 11 / 20}).time_since_epoch().count())));
    EXPECT_NE(SiteUuid("ffeeddccbbaa998877665544", 0), SiteUuid(site.id, 0));
    for (const char* part :
         {"<updated>2025-11-20T10:00:00Z</updated>\n<author>",
          "<title>2025-11-20: 1 carrier, 1 new</title>\n<updated>2025-11-20T10:00:00Z",
          "<title>2025-11-19: 1 carrier, 0 new</title>\n<updated>2025-11-19T23:59:00Z",
          "href=\"2025-11-20/index.html\"/>", "href=\"index.html\"/>"}) {
        EXPECT_NE(feed.find(part), std::string::npos) << part << "\n" << feed;
    }
    EXPECT_EQ(feed.find("rel=\"self\""), std::string::npos);
    site.url = "https://example.org/talvor/";
    std::string published = FeedXml({&second, &first}, stations, "LONDON", site);
    EXPECT_NE(published.find("href=\"https://example.org/talvor/2025-11-20/index.html\""),
              std::string::npos);
    EXPECT_NE(published.find("rel=\"self\" type=\"application/atom+xml\" "
                             "href=\"https://example.org/talvor/feed.xml\""),
              std::string::npos);

    // The entry lists the new carriers and the ten strongest, strongest first.
    std::vector<Carrier> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(MakeCarrier(600 + 10 * i, 0, 20 + i, 100 + i, i == 0));
    KeptDay busy{{sys_days{2025y / 11 / 21}, many}, 1439};
    std::string entry = FeedXml({&busy}, stations, "LONDON", site);
    size_t strongest = entry.find("Strongest:");
    ASSERT_NE(strongest, std::string::npos);
    EXPECT_LT(entry.find("New:&lt;/p&gt;&lt;ul&gt;&lt;li&gt;600 kHz, 00:00\xE2\x80\x93"
                         "00:20 UTC"),
              strongest);
    EXPECT_LT(entry.find("710 kHz", strongest), entry.find("700 kHz", strongest));
    EXPECT_EQ(entry.find("610 kHz", strongest), std::string::npos);  // the 11th and 12th
    EXPECT_NE(entry.find("620 kHz", strongest), std::string::npos);
}

TEST(SiteFeed, OnlyAnHttpAddressIsTakenAsTheSitesOwn) {
    struct Case {
        const char* given;
        const char* url;  // nullptr: refused
        const char* why;
    } cases[] = {
        {"https://example.org/talvor", "https://example.org/talvor/", ""},
        {"HTTP://Example.org", "http://Example.org/", ""},
        {"http://127.0.0.1:8000/www/", "http://127.0.0.1:8000/www/", ""},
        {"https://[2001:db8::1]/a%20b/", "https://[2001:db8::1]/a%20b/", ""},
        {"https://example.org/~me/radio;v=1/", "https://example.org/~me/radio;v=1/", ""},
        {"ftp://example.org/", nullptr, "http"},
        {"javascript:alert(1)", nullptr, "http"},
        {"example.org/talvor", nullptr, "http"},
        {"https:///talvor", nullptr, "no host"},
        {"https://user:secret@example.org/", nullptr, "password"},
        {"https://example.org:99999/", nullptr, "port"},
        {"https://example.org:/", nullptr, "port"},
        {"https://exa mple.org/", nullptr, "host"},
        {"https://example.org/a b", nullptr, "escape"},
        {"https://example.org/\"><script>", nullptr, "escape"},
        {"https://example.org/?feed=1", nullptr, "query"},
        {"https://example.org/#top", nullptr, "fragment"},
        {"https://example.org/%zz", nullptr, "escape"},
    };
    for (const Case& c : cases) {
        std::string url, why;
        bool taken = CheckSiteUrl(c.given, &url, &why);
        EXPECT_EQ(taken, c.url != nullptr) << c.given << ": " << why;
        if (c.url != nullptr) {
            EXPECT_EQ(url, c.url) << c.given;
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.given << ": " << why;
        }
    }

    // The settings kept with the site come back; what is not a setting is refused.
    SiteSettings settings{"00112233445566778899aabb", "https://example.org/talvor/"}, back;
    std::string why;
    ASSERT_TRUE(ParseSiteSettings(SiteSettingsText(settings), &back, &why)) << why;
    EXPECT_EQ(SiteSettingsText(back), SiteSettingsText(settings));
    for (const char* bad : {"id 0011\n", "url ftp://example.org/\n", "colour blue\n"}) {
        EXPECT_FALSE(ParseSiteSettings(bad, &back, &why)) << bad;
    }
    std::string id, other;
    ASSERT_TRUE(NewSiteId(&id));
    ASSERT_TRUE(NewSiteId(&other));
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{24}")) && id != other) << id;
}
