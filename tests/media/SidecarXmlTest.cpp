/*
 * Checks the two XML readers and the search for the XML file that belongs to a clip.
 * collectXMLLeafFields turns a document into paths, names and values that sidecarMetadata
 * condenses into display texts; readXMLClipMetadata maps known names to flat keys instead. Many
 * cases run one document through both, because malformed or oversized input must be refused by
 * either. The lookup tests build a card folder on disk, and sidecarMetadataFallback joins the two
 * halves: find the file, check that it lies inside the folder, read it.
 */
#include "MediaTestSupport.h"
#include "media/MediaText.h"
#include "media/SidecarLeafFields.h"
#include "media/SidecarLookup.h"
#include "media/XMLClipMetadataParser.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brimvale {
namespace {

using test::TempDir;
using Fields = std::vector<CanonXMLField>;

using test::bullet;

// --- The event layer's refusals, for both readers --------------------------------------------------------

TEST(XmlEventsTest, HostileAndMalformedDocumentsGiveNothing) {
    // The cut-off document holds a complete LensModel before the break, yet the result is nothing
    // at all: fields gathered so far are thrown away, so a half-copied sidecar cannot pass for a
    // short one. A refusal is nullopt, distinct from the empty list a valid document without
    // values gives.
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"cut off", "<Clip><LensModel>RF 24-70</LensModel><Duration>5"},
        {"mismatched", "<Clip><LensModel>RF</Lens></Clip>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collectXMLLeafFields(c.document), std::nullopt) << c.name;
        EXPECT_EQ(readXMLClipMetadata(c.document), std::nullopt) << c.name;
    }
}

// Entity definitions nested ten deep, each ten references to the one below: `levels` levels give 10^levels
// copies of "lol".
std::string laughs(int levels, bool inAttribute) {
    std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    // Level 1 holds ten references to lol0, level 2 ten to level 1, and so on. Two levels expand
    // to 100 copies, 300 characters; nine levels to 10^9 copies, about 3 GB, from a document under
    // a kilobyte.
    for (int level = 1; level <= levels; ++level) {
        document += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy) {
            document += "&lol" + std::to_string(level - 1) + ";";
        }
        document += "\">";
    }
    const std::string top = "&lol" + std::to_string(levels) + ";";
    return document + "]>\n<Clip><Codec>XAVC</Codec>" +
           (inAttribute ? "<Lens model=\"" + top + "\"/>" : "<LensModel>" + top + "</LensModel>") + "</Clip>";
}

TEST(XmlEventsTest, DocumentTypesAreReadWithoutExternalLoadsOrUnboundedExpansion) {
    TempDir outside;
    const std::string secret = "SECRET-7f3a";
    test::writeFile(outside / "secret.txt", secret);
    // This external DTD defines the entity lens with the marker as its value. If the reader loaded
    // it, &lens; would put the marker into the lens field.
    test::writeFile(outside / "secret.dtd", "<!ENTITY lens \"" + secret + "\">");
    const std::string secretUrl = "file://" + (outside / "secret.txt").string();
    const std::string dtdUrl = "file://" + (outside / "secret.dtd").string();
    // Accepts both names that laughs can fill: the LensModel element and the model attribute. A
    // refused document and one without the field both give nothing, which is why the loop below
    // asserts on the fields first.
    const auto lensOf = [](const std::optional<Fields>& fields) -> std::optional<std::string> {
        if (fields) {
            for (const auto& field : *fields) {
                if (field.name == "LensModel" || field.name == "model") {
                    return field.value;
                }
            }
        }
        return std::nullopt;
    };
    const struct {
        const char* name;
        std::string document;
        // The lens read, when the document is read at all.
        std::optional<std::string> lens;
    } read[] = {
        {"document type alone",
         R"(<?xml version="1.0"?><!DOCTYPE Clip><Clip><Codec>XAVC</Codec><LensModel>RF</LensModel></Clip>)",
         "RF"},
        {"public document type",
         R"(<!DOCTYPE Clip PUBLIC "-//Cam//DTD Clip//EN" "http://cam.example/clip.dtd">)"
         R"(<Clip><Codec>XAVC</Codec><LensModel>RF</LensModel></Clip>)",
         "RF"},
        {"internal entity",
         R"(<!DOCTYPE Clip [<!ENTITY rf "RF 24-70"><!ATTLIST Clip kind CDATA "cine">]>)"
         R"(<Clip><Codec>XAVC</Codec><LensModel>&rf;</LensModel></Clip>)",
         "RF 24-70"},
        {"a hundred laughs", laughs(2, false),
         [] {
             std::string text;
             for (int copy = 0; copy < 100; ++copy) {
                 text += "lol";
             }
             return text;
         }()},
        // Never loaded: the reference is skipped and the rest of the document read.
        {"external entity",
         "<!DOCTYPE Clip [<!ENTITY secret SYSTEM \"" + secretUrl +
             "\">]><Clip><Codec>XAVC</Codec><LensModel>&secret;</LensModel></Clip>",
         std::nullopt},
        {"external document type",
         "<!DOCTYPE Clip SYSTEM \"" + dtdUrl +
             "\"><Clip><Codec>XAVC</Codec><LensModel>&lens;</LensModel></Clip>",
         std::nullopt},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.name);
        const auto fields = collectXMLLeafFields(c.document);
        ASSERT_TRUE(fields);
        EXPECT_EQ(sidecarMetadata(*fields).compressionText, "XAVC");
        EXPECT_EQ(lensOf(fields), c.lens);
        const auto catalog = readXMLClipMetadata(c.document);
        ASSERT_TRUE(catalog);
        // The catalog is searched value by value instead of by lens key, so the marker would be
        // caught under whatever key it appeared.
        for (const auto& [key, value] : *catalog) {
            EXPECT_EQ(value.find(secret), std::string::npos) << key;
        }
    }
    // A billion laughs, in text or in an attribute, is refused at once instead of filling the memory.
    for (const bool inAttribute : {false, true}) {
        SCOPED_TRACE(inAttribute ? "in an attribute" : "in text");
        EXPECT_FALSE(collectXMLLeafFields(laughs(9, inAttribute)).has_value());
        EXPECT_FALSE(readXMLClipMetadata(laughs(9, inAttribute)).has_value());
    }
    // So is a flat one: a 64 KB entity used a hundred times, 6.4 MB from a document of 65 KB.
    std::string wide = "<!DOCTYPE Clip [<!ENTITY big \"" + std::string(64 * 1024, 'x') +
                       "\">]><Clip><Codec>XAVC</Codec><LensModel>";
    // No entity nests here, so a bound on depth alone would let it pass; the total expanded size,
    // 100 x 65,536 characters, has to be bounded too.
    for (int use = 0; use < 100; ++use) {
        wide += "&big;";
    }
    wide += "</LensModel></Clip>";
    EXPECT_FALSE(collectXMLLeafFields(wide).has_value());
    EXPECT_FALSE(readXMLClipMetadata(wide).has_value());
}

// Each case once took minutes, gigabytes or the whole process; now each ends within one linear pass and
// small memory, read or refused.
TEST(XmlEventsTest, DeepWideAndHugeDocumentsAreReadOrRefusedInOnePass) {
    // Builds one element chain of the given depth around the text 25, with matching end tags, so
    // the depth is the sole reason to refuse it.
    const auto nested = [](std::size_t depth, const std::string& name) {
        std::string document;
        for (std::size_t level = 0; level < depth; ++level) {
            document += "<" + name + ">";
        }
        document += "25";
        for (std::size_t level = 0; level < depth; ++level) {
            document += "</" + name + ">";
        }
        return document;
    };
    const auto siblings = [](std::size_t count, const std::string& root, bool distinct) {
        std::string document = "<" + root + ">";
        for (std::size_t index = 0; index < count; ++index) {
            document += "<Codec>C" + (distinct ? std::to_string(index) : std::string()) + "</Codec>";
        }
        return document + "</" + root + ">";
    };
    const std::string unclosed = [] {
        std::string document;
        for (int level = 0; level < 1100000; ++level) {
            document += "<a>";
        }
        return document;
    }();
    // Depth is tested on both sides of its bound, 256 and 257. siblings adds a root, so
    // maximumXmlElements children make one element too many. In the last row 20,000 paths of about
    // 1 MB would take some 20 GB from a document of under 3 MB, hence the differing results of the
    // two readers.
    const struct {
        const char* name;
        std::string document;
        std::optional<std::size_t> fields;
        // The catalog's reader shares the event layer's bounds; it keeps no paths.
        bool catalogReads;
    } cases[] = {
        {"256 levels are read", nested(256, "FrameRate"), 1, true},
        {"257 levels are refused", nested(257, "FrameRate"), std::nullopt, false},
        {"30k levels are refused", nested(30000, "Clip"), std::nullopt, false},
        {"1.1M open elements are refused", unclosed, std::nullopt, false},
        {"200k distinct values are read", siblings(200000, "Root", true), 200000, true},
        {"more elements than any sidecar are refused", siblings(maximumXmlElements, "Root", false),
         std::nullopt, false},
        // A long path repeated by every field: far more memory than the document's own size.
        {"fields outgrowing their bound are refused", siblings(20000, std::string(1 << 20, 'R'), false),
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fields = collectXMLLeafFields(c.document);
        EXPECT_EQ(fields ? std::optional(fields->size()) : std::nullopt, c.fields);
        EXPECT_EQ(readXMLClipMetadata(c.document).has_value(), c.catalogReads);
    }
}

TEST(XmlEventsTest, DistinctValuesKeepTheirFirstSeenOrder) {
    std::string document = "<Clip>";
    // Values count down and come in pairs, so sorting by text or number would put C1 first, and
    // keeping repeats would show C100000 twice. The text stops after two distinct values.
    for (int index = 100000; index > 0; --index) {
        document +=
            "<Codec>C" + std::to_string(index) + "</Codec><Codec>C" + std::to_string(index) + "</Codec>";
    }
    document += "</Clip>";
    const auto fields = collectXMLLeafFields(document);
    ASSERT_TRUE(fields);
    EXPECT_EQ(sidecarMetadata(*fields).compressionText, "C100000" + bullet + "C99999");
}

TEST(XmlEventsTest, StopEndsAParseUnderWay) {
    std::string document = "<Clip>";
    for (int index = 0; index < 100000; ++index) {
        document += "<Lens>L" + std::to_string(index) + "</Lens>";
    }
    document += "</Clip>";
    TempDir card;
    card.makeFile("A001.MXF", 4);
    test::writeFile(card / "A001.XML", document);
    for (const int stopAt : {1, 3, 40}) {
        SCOPED_TRACE(stopAt);
        // The callback counts how often it is asked. Ending with asked equal to stopAt shows that
        // the reader asks at least that often during one document and does not ask again after a
        // yes.
        int asked = 0;
        const std::function<bool()> stop = [&] {
            return ++asked >= stopAt;
        };
        EXPECT_EQ(collectXMLLeafFields(document, stop), std::nullopt);
        EXPECT_EQ(asked, stopAt);
        // The lambda holds asked by reference, so without this reset the second run would start at
        // stopAt and stop at its first question.
        asked = 0;
        EXPECT_EQ(sidecarMetadataFallback(card / "A001.MXF", card.path(), stop), std::nullopt);
        EXPECT_EQ(asked, stopAt);
    }
    // Never asked to stop, the same document is read whole.
    EXPECT_TRUE(sidecarMetadataFallback(card / "A001.MXF", card.path(), [] { return false; }));
}

// --- Leaf fields ----------------------------------------------------------------------------------------

TEST(CanonXMLCollectorTest, LeafFieldsKeepPathsAttributesAndTextOrder) {
    // The expected order is that of the document. An attribute gets '@' in its path, and text
    // split by a child element becomes two fields with the same path, "one" and "end", around the
    // child's own. Values are trimmed, and blank ones leave no field.
    const struct {
        const char* name;
        const char* document;
        Fields expected;
    } cases[] = {
        {"attribute and child",
         R"(<Clip><Video codec=" XAVC "><FrameRate>29.97p</FrameRate></Video></Clip>)",
         {{"Clip/Video/@codec", "codec", "XAVC"}, {"Clip/Video/FrameRate", "FrameRate", "29.97p"}}},
        {"text around a child",
         "<A>one<B>two</B>end</A>",
         {{"A", "A", "one"}, {"A/B", "B", "two"}, {"A", "A", "end"}}},
        {"blank values skipped", R"(<A x="  "><B>  </B></A>)", {}},
        {"prefix kept",
         R"(<nrt:Clip><nrt:Lens>EF</nrt:Lens></nrt:Clip>)",
         {{"nrt:Clip/nrt:Lens", "nrt:Lens", "EF"}}},
        {"CDATA not collected", "<A><B><![CDATA[hidden]]></B><C>seen</C></A>", {{"A/C", "C", "seen"}}},
        {"entities of the language", "<A><B>R&amp;D</B></A>", {{"A/B", "B", "R&D"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collectXMLLeafFields(c.document), c.expected) << c.name;
    }
}

TEST(CanonXMLCollectorTest, MetadataIsPickedByKeyword) {
    const auto metadata = [](const char* document) {
        // value() throws on a refused document, so a parse failure cannot be mistaken for metadata
        // without a match.
        return sidecarMetadata(collectXMLLeafFields(document).value());
    };
    auto m = metadata(R"(<Clip><Video codec=" XAVC "><FrameRate>29.97p</FrameRate></Video></Clip>)");
    EXPECT_EQ(m.frameRateText, "29.97 fps");
    EXPECT_EQ(m.compressionText, "XAVC");

    // Both names contain a keyword, Frame or Duration, yet must not be picked: a drop-frame flag
    // of "true" is no rate, and a version's 9 is no clip length.
    m = metadata("<C><DropFrameFlag>true</DropFrameFlag><VersionDuration>9</VersionDuration></C>");
    EXPECT_EQ(m.frameRateText, std::nullopt);
    EXPECT_EQ(m.duration, std::nullopt);

    m = metadata("<C><Codec>XAVC</Codec><Codec>XAVC</Codec><Codec>LongGOP</Codec><Gamma>SLog3</Gamma>"
                 "<AudioCodec>LPCM</AudioCodec></C>");
    EXPECT_EQ(m.compressionText, "XAVC" + bullet + "LongGOP");

    m = metadata(R"(<C><Ref href="file:///./"/><Ref href="A001.MXF"/><ContentType>mxf</ContentType></C>)");
    EXPECT_EQ(m.cameraText, "A001.MXF" + bullet + "mxf");

    m = metadata(
        "<C><Lens>RF24-70</Lens><FocalLength>35</FocalLength><Iris>F2.8</Iris><Zoom>1x</Zoom>"
        "<Resolution>3840x2160</Resolution><Scan>Progressive</Scan><VideoSystem>UHD</VideoSystem></C>");
    EXPECT_EQ(m.lensText, "RF24-70" + bullet + "35" + bullet + "F2.8");
    EXPECT_EQ(m.formatText, "3840x2160" + bullet + "Progressive");

    EXPECT_TRUE(metadata("<C><Checksum>abc</Checksum></C>").isEmpty());
}

TEST(CanonXMLCollectorTest, FrameRateTextsAndDurations) {
    // The leading number is rounded to two decimals and gets the unit. In "30000/1001" that number
    // is 30000, since no division happens here, unlike in parseRational. Text that already names
    // FPS, has no leading number, or holds one as large as 1e300 is kept as it stands.
    const struct {
        const char* in;
        const char* out;
    } rates[] = {{"29.97", "29.97 fps"}, {"23.976", "23.98 fps"},        {"25.00", "25 fps"},
                 {"50i", "50 fps"},      {"30000/1001", "30000 fps"},    {"59.94 FPS", "59.94 FPS"},
                 {" 25p ", "25 fps"},    {"progressive", "progressive"}, {"1e300", "1e300"}};
    for (const auto& c : rates) {
        EXPECT_EQ(normalizedFrameRateText(c.in), c.out) << c.in;
    }
    // 500 with a following millisecond unit is 500 / 1000 = 0.5 s, and without a unit the number
    // is seconds. Order matters: a DurationUnit placed before its Duration gives no duration. Zero
    // and non-numbers count as absent.
    const struct {
        const char* document;
        std::optional<double> seconds;
    } durations[] = {
        {"<C><Duration>500</Duration><DurationUnit>millisecond</DurationUnit></C>", 0.5},
        {"<C><Duration>500</Duration><DurationUnit>microsecond</DurationUnit></C>", 0.0005},
        {"<C><Duration>12</Duration></C>", 12},
        {"<C><Duration>0</Duration></C>", std::nullopt},
        {"<C><Duration>abc</Duration></C>", std::nullopt},
        {"<C><DurationUnit>millisecond</DurationUnit><Duration>500</Duration></C>", std::nullopt},
    };
    for (const auto& c : durations) {
        EXPECT_EQ(sidecarMetadata(collectXMLLeafFields(c.document).value()).duration, c.seconds)
            << c.document;
    }
}

// A value too long to be a frame rate, codec, size or lens name is passed over as if it were absent, so no
// report or view lays out megabytes of one field.
TEST(CanonXMLCollectorTest, ValuesTooLongForAnyTextArePassedOver) {
    // A value of exactly the limit is accepted; the bound is inclusive. Digits are used so that
    // length, not form, is what rules out the long frame rate.
    const std::string longest(maximumMetadataTextBytes, '5');
    const std::string tooLong(1024 * 1024, '5');
    const auto metadata = sidecarMetadata(
        collectXMLLeafFields("<C><FrameRate>" + tooLong + "</FrameRate><Video FrameRate=\"25\" codec=\"" +
                             tooLong + "\"/><Lens>" + longest + "</Lens><Resolution>" + tooLong +
                             "</Resolution><Compression>XAVC</Compression><AudioChannels>" + tooLong +
                             "</AudioChannels></C>")
            .value());
    // The overlong FrameRate comes first in the document but does not claim the field, so the
    // later attribute supplies 25. The codec works the same way: the attribute is passed over for
    // the Compression element.
    EXPECT_EQ(metadata.frameRateText, "25 fps");
    EXPECT_EQ(metadata.compressionText, "XAVC");
    EXPECT_EQ(metadata.lensText, longest) << "the longest value still counts";
    EXPECT_EQ(metadata.formatText, std::nullopt);
    EXPECT_EQ(metadata.cameraText, std::nullopt);

    // In this reader the first lens name wins, so the overlong LensModel must be dropped before it
    // takes the key; then LensName can fill it. The overlong content type yields no formatText.
    EXPECT_EQ(readXMLClipMetadata("<C><LensModel>" + tooLong +
                                  "</LensModel><LensName>Zeiss</LensName>"
                                  "<RemoteContent contentType=\"application/" +
                                  tooLong + "\"/></C>"),
              (std::map<std::string, std::string>{{"lensModel", "Zeiss"}}));
}

// --- Flat keys ------------------------------------------------------------------------------------------

TEST(XMLClipMetadataParserTest, FlatKeysFromElementsAndAttributes) {
    using Map = std::map<std::string, std::string>;
    // Durations become seconds with at least one decimal: 5400 ms is "5.4" and 12 is "12.0".
    // Spelling varies, so lens_model and LensModelName fill the same key, but a namespace prefix
    // prevents a match, unlike in the collector, which keeps it. Where two sources fit one key the
    // first wins, an attribute ahead of its element's text.
    const struct {
        const char* name;
        const char* document;
        Map expected;
    } cases[] = {
        {"remote content",
         R"(<Main><RemoteContent duration="5400" durationUnit="millisecond" contentType="application/mxf" audioChannels="4ch"/></Main>)",
         {{"durationSeconds", "5.4"}, {"formatText", "MXF"}, {"audioChannels", "4"}}},
        {"duration without unit", R"(<RemoteContent duration="12"/>)", {{"durationSeconds", "12.0"}}},
        {"negative duration", R"(<RemoteContent duration="-3"/>)", {}},
        {"prefixed names",
         R"(<nrt:RemoteContent duration="5"><nrt:LensModelName>X</nrt:LensModelName></nrt:RemoteContent>)",
         {}},
        {"first lens wins",
         "<C><LensModelName>A</LensModelName><Lens-Name>B</Lens-Name></C>",
         {{"lensModel", "A"}}},
        {"attribute before text",
         R"(<C><LensModel lens_model="Attr">Text</LensModel></C>)",
         {{"lensModel", "Attr"}}},
        {"camera fields",
         "<C><ISOSensitivity>800</ISOSensitivity><FNumber>2.8</FNumber><ShutterSpeed>1/50</ShutterSpeed>"
         "<WhiteBalanceMode>Auto</WhiteBalanceMode><Device>FX6</Device><LensFocalLength>35</"
         "LensFocalLength></C>",
         {{"iso", "800"},
          {"aperture", "2.8"},
          {"shutter", "1/50"},
          {"whiteBalance", "Auto"},
          {"cameraModel", "FX6"},
          {"focalLength", "35"}}},
        {"case-alike attributes",
         R"(<RemoteContent Duration="4" duration="9"/>)",
         {{"durationSeconds", "4.0"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readXMLClipMetadata(c.document), c.expected) << c.name;
    }
    // A run of digits as long as a hostile sidecar holds once overflowed the stack of a backtracking match.
    const std::string manyDigits(300000, '7');
    // A number counts when ch or channels follows it, with blanks between allowed; otherwise the
    // search goes on, so "24 bit 6ch" gives 6. A number beyond int, such as 99999999999, gives no
    // count. Mono and stereo are understood as words, for 1 and 2.
    const struct {
        std::string text;
        std::optional<int> count;
    } channels[] = {
        {"Stereo", 2},
        {"mono", 1},
        {"8 channels", 8},
        {"2", std::nullopt},
        {"0ch", 0},
        {"2\t Ch", 2},
        {"lpcm 24 bit, 6ch", 6},
        {"24 bit 6ch", 6},
        {"x12y 4ch", 4},
        {"99999999999ch", std::nullopt},
        {manyDigits, std::nullopt},
        {manyDigits + "ch", std::nullopt},
        {manyDigits + " channels", std::nullopt},
        {manyDigits + " 4ch", 4},
    };
    for (const auto& c : channels) {
        EXPECT_EQ(XMLClipMetadataParser::audioChannelCount(c.text), c.count) << c.text.substr(0, 40);
    }
    EXPECT_EQ(
        readXMLClipMetadata("<C><RemoteContent audioChannels=\"" + manyDigits + "\" duration=\"2\"/></C>"),
        (std::map<std::string, std::string>{{"durationSeconds", "2.0"}}));
    EXPECT_EQ(XMLClipMetadataParser::secondsText(4.004), "4.004");
}

// --- Finding the sidecar ----------------------------------------------------------------------------------

TEST(SidecarLookupTest, OnlyAFileNamedAfterTheClipIsItsSidecar) {
    // The exact upper-case name is preferred when both spellings lie side by side, which takes a
    // file system that tells case apart. A folder listing catches mixed case such as ".Xml". Here
    // a sidecar of another clip is not accepted, in contrast to clipXmlSidecarPath below.
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::optional<std::string> expected;
    } cases[] = {
        {"exact", {"A001C002.XML", "a001c002.xml"}, "A001C002.XML"},
        {"lower case", {"A001C002.xml"}, "A001C002.xml"},
        {"listing finds another case", {"a001c002.Xml"}, "a001c002.Xml"},
        {"another clip's sidecar", {"C0001M01.XML", "INDEXFILE.xml"}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir card;
        card.makeFile("A001C002.MXF", 4);
        for (const auto& file : c.files) {
            card.makeFile(file, 4);
        }
        const auto found = sidecarPath(card / "A001C002.MXF", {"XML"});
        EXPECT_EQ(found, c.expected ? std::optional(card / *c.expected) : std::nullopt) << c.name;
    }
}

TEST(SidecarLookupTest, CameraLayoutsNameTheirXmlAfterTheClip) {
    // Preference runs from the clip's own name, ignoring case, to a name that starts with the
    // clip's, to whatever XML is there. That is why c0001.xml beats C0001M01.XML, and C0001M01.XML
    // beats INDEX.XML.
    const struct {
        const char* name;
        const char* clip;
        std::vector<std::string> files;
        std::optional<std::string> expected;
    } cases[] = {
        {"Canon RAW", "A001C001_230101AB.CRM", {"A001C001_230101AB_META.XML"}, "A001C001_230101AB_META.XML"},
        {"XDCAM", "C0001.MP4", {"C0001M01.XML"}, "C0001M01.XML"},
        {"named after the clip first", "C0001.MP4", {"C0001M01.XML", "c0001.xml"}, "c0001.xml"},
        {"prefix before an unrelated name", "C0001.MP4", {"INDEX.XML", "C0001M01.XML"}, "C0001M01.XML"},
        {"alone with an unrelated name",
         "A001.MXF",
         {"INDEXFILE.xml", "A001.THM", "A001.JPG"},
         "INDEXFILE.xml"},
        // Second pass: the first XML of the listing whatever its name, with or without other media.
        {"only XML beside another clip", "C0002.MP4", {"C0001.MP4", "C0001M01.XML"}, "C0001M01.XML"},
        {"unrelated name beside another clip", "C0002.MP4", {"C0001.MP4", "INDEX.XML"}, "INDEX.XML"},
        {"unrelated name beside a photo", "C0002.MP4", {"IMG_0001.JPG", "INDEX.XML"}, "INDEX.XML"},
        {"spanned clip's first part", "AA000101.MXF", {"AA000102.MXF", "AA0001.XML"}, "AA0001.XML"},
        {"spanned clip's second part", "AA000102.MXF", {"AA000101.MXF", "AA0001.XML"}, "AA0001.XML"},
        {"no XML", "C0002.MP4", {"C0002.THM"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per row keeps one row's XML from answering for the next, which matters
        // because an unrelated XML can be chosen.
        TempDir card;
        card.makeFile(c.clip, 4);
        for (const auto& file : c.files) {
            card.makeFile(file, 4);
        }
        EXPECT_EQ(clipXmlSidecarPath(card / c.clip),
                  c.expected ? std::optional(card / *c.expected) : std::nullopt);
    }
}

class SidecarFallbackTest : public ::testing::Test {
protected:
    TempDir card;
    const std::string sidecar = "<Clip><Codec>XAVC</Codec><FrameRate>25</FrameRate></Clip>";
};

TEST_F(SidecarFallbackTest, ReadsTheClipsOwnSidecar) {
    card.makeFile("A001.MXF", 4);
    test::writeFile(card / "A001.XML", sidecar);
    const auto metadata = sidecarMetadataFallback(card / "A001.MXF", card.path());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->compressionText, "XAVC");
    EXPECT_EQ(metadata->frameRateText, "25 fps");
    // Clips of other kinds never look for one.
    card.makeFile("A001.WAV", 4);
    test::writeFile(card / "A001.XML", sidecar);
    // A001.XML matches this name as well, so the refusal rests on the clip's kind and not on a
    // missing sidecar.
    EXPECT_EQ(sidecarMetadataFallback(card / "A001.WAV", card.path()), std::nullopt);
}

TEST_F(SidecarFallbackTest, AnIndexFileServesEveryClipWithoutAnXmlOfItsOwn) {
    for (const char* clip : {"C0001.MP4", "C0002.MP4", "C0003.MXF", "C0004.MP4"}) {
        card.makeFile(clip, 4);
    }
    card.makeFile("C0003.WAV", 4);
    test::writeFile(card / "INDEXFILE.xml", sidecar);
    // This file belongs to C0004, which is present, so the first three clips must pass over it and
    // take INDEXFILE.xml; its differing codec shows which file was read.
    test::writeFile(card / "C0004M01.XML", "<Clip><Codec>AVC</Codec></Clip>");
    for (const char* clip : {"C0001.MP4", "C0002.MP4", "C0003.MXF"}) {
        SCOPED_TRACE(clip);
        const auto metadata = sidecarMetadataFallback(card / clip, card.path());
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->compressionText, "XAVC");
        EXPECT_EQ(metadata->frameRateText, "25 fps");
    }
    // An XML named after the clip still comes first.
    const auto own = sidecarMetadataFallback(card / "C0004.MP4", card.path());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->compressionText, "AVC");
    // The clip's own XML has no frame rate, and none is filled in from INDEXFILE.xml: one file is
    // read, not merged.
    EXPECT_EQ(own->frameRateText, std::nullopt);
}

TEST_F(SidecarFallbackTest, EveryPartOfASpannedClipReadsTheClipsXml) {
    card.makeFile("AA000101.MXF", 4);
    card.makeFile("AA000102.MXF", 4);
    test::writeFile(card / "AA0001.XML", sidecar);
    // Neither part's full name matches the XML; it is the shared start AA0001 that remains once
    // the two digits of the part are left off.
    for (const char* part : {"AA000101.MXF", "AA000102.MXF"}) {
        const auto metadata = sidecarMetadataFallback(card / part, card.path());
        ASSERT_TRUE(metadata) << part;
        EXPECT_EQ(metadata->frameRateText, "25 fps") << part;
    }
}

TEST_F(SidecarFallbackTest, FifosAndLinksOutOfTheFolderAreNotRead) {
    TempDir outside;
    test::writeFile(outside / "secret.xml", sidecar);
    card.makeFile("A001.MXF", 4);
    card.makeFile("A002.MXF", 4);
    card.makeFile("A003.MXF", 4);
    std::filesystem::create_symlink(outside / "secret.xml", card / "A001.XML");
    // Without a writer a blocking open of the pipe would not return, so the reader must recognise
    // it before reading.
    ASSERT_EQ(::mkfifo((card / "A002.XML").c_str(), 0600), 0);
    std::filesystem::create_directories(card / "sub");
    test::writeFile(card / "sub" / "real.xml", sidecar);
    // A relative target resolves from the link's own folder, so this one stays inside the card. It
    // is read, which shows that the rule is about where a link leads and not about links as such.
    std::filesystem::create_symlink("sub/real.xml", card / "A003.XML");
    EXPECT_EQ(sidecarMetadataFallback(card / "A001.MXF", card.path()), std::nullopt);
    EXPECT_EQ(sidecarMetadataFallback(card / "A002.MXF", card.path()), std::nullopt);
    EXPECT_TRUE(sidecarMetadataFallback(card / "A003.MXF", card.path()));
}

} // namespace
} // namespace brimvale
