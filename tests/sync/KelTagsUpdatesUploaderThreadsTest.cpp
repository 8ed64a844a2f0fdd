// The tag and rating uploader against the stand-in: addition groups of one
// attribute, smallest first, ten at most, without local presets; removals;
// ratings with the rating they replaced; and the announcement of a tag the
// user creates, whatever its name holds.
#include "core/KelDB.h"
#include "kel-preset-service/KelCatalogueQuery.h"
#include "support/UploadHome.h"
#include "sync/KelServerInterface.h"
#include "sync/KelTagsUpdatesUploader.h"

#include <gtest/gtest.h>

namespace {

const char* const serviceTags = "INSERT INTO tag_types (id, name) VALUES (5, 'timbre');"
                                "INSERT INTO tags (id, name, type, system) VALUES (3, 'Dark', 5, 0), "
                                "(7, 'Warm', 5, 0), (12, 'Soft', 5, 0)";

std::string presetsOf(const picojson::value& request)
{
    // The array is compared as JSON text, such as 3:["5","9"], so the order of the ids and their
    // being strings are checked too.
    return request.objectMember("attributeID").toText() + ":" + request.objectMember("presets").toText();
}

// The service's presets carrying tag, as "5,9".
std::string taggedOnService(UploadHome& home, int tag)
{
    std::string tagged;
    home.sync().service().catalogue().transact([&](sqlite3* database) {
        // The rows are sorted in the inner query because group_concat has no order of its own
        // here.
        KelCatalogueQuery query(database, "SELECT group_concat(preset) FROM (SELECT preset FROM preset_tags "
                                          "WHERE tag = ?1 ORDER BY preset)",
                                {std::to_string(tag)});
        if (query.next())
            tagged = query.text(0);
        return true;
    });
    return tagged;
}

// Both ends are included: 201 to 210 gives ten ids.
std::string quotedRange(int first, int last)
{
    std::string list;
    for (int id = first; id <= last; ++id)
        list += (list.empty() ? "\"" : ",\"") + std::to_string(id) + "\"";
    return "[" + list + "]";
}

TEST(KelTagsUpdatesUploaderThreads, AdditionGroupsGoOutByAttributeTenAtATimeWithoutLocalPresets)
{
    UploadHome home(true);
    home.sync().catalogue(serviceTags);
    // Preset 9 already carries tag 12, so the queued removal has a visible effect on the service.
    home.sync().catalogue("INSERT INTO presets (id, synth, name) VALUES (5, 1, 'a'), (9, 1, 'b'), (100, 1, 'c'), "
                          "(101, 1, 'd'); INSERT INTO preset_tags (preset, tag) VALUES (9, 12)");
    KelServerInterface& server = home.start();
    // The rows are queued out of attribute order on purpose. 2147483650 lies above 2^31 and stands
    // for a local preset: it must be missing from the group of attribute 3, yet its row has to
    // stop being pending or the wait below would time out.
    std::string queue = "INSERT INTO ATTRIBUTES_UPLOAD_QUEUE (ITEM_ID, ATTRIBUTE_ID, REMOVE, UPLOADED) VALUES "
                        "(100, 12, 0, 0), (101, 12, 0, 0), (5, 3, 0, 0), (2147483650, 3, 0, 0), (9, 3, 0, 0), "
                        "(9, 12, 1, 0)";
    // 25 presets for one attribute must split into groups of 10, 10 and 5.
    for (int id = 201; id <= 225; ++id)
        queue += ", (" + std::to_string(id) + ", 7, 0, 0)";
    home.sync().exec(queue);
    home.run(new KelTagsUpdatesUploader(server));
    // An empty queue alone could be seen before the pass has finished, so the closing event is
    // awaited as well; the empty() test protects back().
    ASSERT_TRUE(SyncHome::eventually([&] {
        return home.sync().scalar("select count(*) from ATTRIBUTES_UPLOAD_QUEUE where UPLOADED=0") == "0" &&
               !home.events().empty() && home.events().back() == "tagsUploading:false";
    }));

    std::vector<std::string> additions;
    for (const auto& request : home.sent("addPresetsProperty"))
        additions.push_back(presetsOf(request));
    // Attributes are ordered as numbers: as text, 12 would come before 3.
    EXPECT_EQ((std::vector<std::string>{"3:[\"5\",\"9\"]", "7:" + quotedRange(201, 210), "7:" + quotedRange(211, 220),
                                        "7:" + quotedRange(221, 225), "12:[\"100\",\"101\"]"}),
              additions);
    const auto removals = home.sent("removePresetsProperty");
    ASSERT_EQ(1u, removals.size());
    EXPECT_EQ("12:[\"9\"]", presetsOf(removals[0]));
    EXPECT_EQ(UploadHome::designerKey, removals[0].objectMember("designerKey").toText());
    // The service applied them.
    EXPECT_EQ("5,9", taggedOnService(home, 3));
    EXPECT_EQ("100,101", taggedOnService(home, 12)) << "9 lost tag 12";
}

TEST(KelTagsUpdatesUploaderThreads, RatingsCarryTheRatingTheyReplacedAndLocalPresetsWait)
{
    UploadHome home(false);
    home.sync().catalogue("INSERT INTO presets (id, synth, name) VALUES (1001, 1, 'a'), (1002, 1, 'b'), "
                          "(1003, 1, 'c')");
    KelServerInterface& server = home.start();
    // Stored ratings, one of them with fractional parts, and a local preset's.
    home.sync().exec("INSERT INTO USER_RATINGS (ITEM_ID, LOCAL_RATINGS, UPLOADED, PREVIOUS_RATINGS) VALUES "
                     "(1001, 4, 0, 2), (1003, 3.7, 0, 1.2), (2147483650, 5, 0, 0)");
    auto* uploader = new KelTagsUpdatesUploader(server);
    home.run(uploader);
    // Waiting for the sleep puts the stored ratings' pass behind us, so the rating raised next has
    // to wake the task.
    ASSERT_TRUE(SyncHome::eventually([&] { return uploader->isSleeping(); }));
    EXPECT_EQ(std::vector<std::string>{"tagsUploading:false"}, home.events());
    // The user rates a preset for the first time: the idle sleep ends at once.
    KelEventHub::RatingRequest first(1002, 0, 3);
    KelEventHub::presetRatingRequested.notify(nullptr, first);
    ASSERT_TRUE(SyncHome::eventually([&] { return home.sent("setStarRatings").size() == 3; }));
    // The service records a request before the client can mark its row, so the marks need their
    // own wait. The local preset's rating stays pending, unlike its tag row in the test above.
    ASSERT_TRUE(SyncHome::eventually([&] {
        return home.sync().scalar("select group_concat(ITEM_ID) from USER_RATINGS where UPLOADED=0") == "2147483650";
    }));

    std::vector<std::string> sent;
    for (const auto& request : home.sent("setStarRatings"))
        sent.push_back(request.objectMember("presetID").toText() + ":" + request.objectMember("newRatings").toText() +
                       ":" + request.objectMember("oldRatings").toText());
    // Fractions are cut off, not rounded: 3.7 is sent as 3 and 1.2 as 1.
    EXPECT_EQ((std::vector<std::string>{"1001:4:2", "1003:3:1", "1002:3:0"}), sent);
    for (const std::string& event : home.events())
        EXPECT_EQ("tagsUploading:false", event) << "a pass of ratings only does not announce tags";
}

// A tag the user creates is announced while online, whatever its name holds.
struct NewTagCase {
    const char* name;
    bool online;
};

// The quotes and the backslash would break the JSON body if they were not escaped.
const NewTagCase newTagCases[] = {
    {"Dark \"Pad\" \\ 1", true},
    {"Offline", false},
};

// GoogleTest finds this overload by argument lookup and shows the name instead of the struct's raw
// bytes.
void PrintTo(const NewTagCase& tag, std::ostream* out)
{
    *out << tag.name;
}

class KelUserTagAnnouncement : public ::testing::TestWithParam<NewTagCase> {};

TEST_P(KelUserTagAnnouncement, IsSentOnlyOnlineWithTheNameIntact)
{
    UploadHome home(false);
    KelServerInterface& server = home.start();
    // The qualified call runs the base class's setOnline without virtual dispatch.
    if (!GetParam().online)
        server.KelHttpClient::setOnline(false);
    KelEventHub::NewUserTagRequest request(10000, GetParam().name, 0);
    KelEventHub::presetNewUserTagRequested.notify(nullptr, request);
    // The third field goes in as 0 and the handler writes the new tag's id back into it, offline
    // too, so the tag is created locally in both cases.
    const Poco::UInt32 tagId = std::get<2>(request);
    ASSERT_GE(tagId, 30000u);

    const auto sent = home.sent("notifyUserAttributeChanged");
    if (!GetParam().online) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(1u, sent.size()) << "the stand-in parsed the body as one JSON object";
    EXPECT_EQ(std::to_string(tagId), sent[0].objectMember("attributeID").toText());
    EXPECT_EQ("10000", sent[0].objectMember("attributeTypeID").toText());
    EXPECT_EQ("0", sent[0].objectMember("attributeLevel").toText());
    EXPECT_EQ(GetParam().name, sent[0].objectMember("attributeName").toText());
    EXPECT_TRUE(sent[0].objectMember("designerKey").is<picojson::null>());
}

// The suffix comes from the online flag alone, so a further case with the same flag would need
// another naming scheme, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, KelUserTagAnnouncement, ::testing::ValuesIn(newTagCases),
                         [](const ::testing::TestParamInfo<NewTagCase>& info) {
                             return std::string(info.param.online ? "Online" : "Offline");
                         });

} // namespace
