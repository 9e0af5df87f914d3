#include "platform/ipc/wire_message.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/ipc/variant_json.h"

namespace platform::ipc {
namespace {

using nlohmann::json;
using ZorasvcLib::WireKind;
using ZorasvcLib::WireType;

TEST(WireMessageTest, ReadsCreateAndMemberRequests) {
  WireRequest request;
  ASSERT_TRUE(ParseRequest(R"({"id":0,"create":"ZServer"})", request));
  EXPECT_EQ(request.kind, WireRequest::Kind::kCreate);
  EXPECT_EQ(request.className, "ZServer");
  EXPECT_EQ(request.id, json(0));

  ASSERT_TRUE(ParseRequest(R"({"id":7,"member":"serverConfig","kind":"put","args":["<server_conf/>"]})", request));
  EXPECT_EQ(request.kind, WireRequest::Kind::kMember);
  EXPECT_EQ(request.member, "serverConfig");
  EXPECT_EQ(request.memberKind, WireKind::kPut);
  EXPECT_EQ(request.args, json::array({"<server_conf/>"}));

  // "kind" and "args" may be left out for a call without arguments.
  ASSERT_TRUE(ParseRequest(R"({"id":8,"member":"GetConns"})", request));
  EXPECT_EQ(request.memberKind, WireKind::kCall);
  EXPECT_TRUE(request.args.empty());
}

TEST(WireMessageTest, RefusesWhatIsNoRequestButKeepsAUsableId) {
  const struct {
    const char* line;
    json id;
  } cases[] = {
      {"", nullptr},
      {"not json", nullptr},
      {"[1,2]", nullptr},
      {R"({"member":"GetConns"})", nullptr},
      {R"({"id":"1","member":"GetConns"})", nullptr},
      {R"({"id":1.5,"member":"GetConns"})", nullptr},
      {R"({"id":3})", 3},
      {R"({"id":4,"member":5})", 4},
      {R"({"id":5,"member":"GetConns","kind":"invoke"})", 5},
      {R"({"id":6,"member":"GetConns","args":{"a":1}})", 6},
      {R"({"id":7,"create":1})", 7},
      {R"({"id":8,"create":"ZServer","member":"GetConns"})", 8},
      {"{\"id\":9,\"member\":\"caf\xe9\"}", nullptr},  // not UTF-8: no JSON
  };
  for (const auto& c : cases) {
    WireRequest request;
    EXPECT_FALSE(ParseRequest(c.line, request)) << c.line;
    EXPECT_EQ(request.id, c.id) << c.line;
    EXPECT_EQ(json::parse(ComposeRefusal(request.id)), (json{{"id", c.id}, {"hr", 1}, {"out", json::array()}}))
        << c.line;
  }
}

TEST(WireMessageTest, ALineTooLongToReadIsNamedByTheIdItBeginsWith) {
  EXPECT_EQ(ReadLeadingRequestId(R"({"id":9,"member":"AuthUser","args":["xxxx)"), 9);
  EXPECT_EQ(ReadLeadingRequestId(R"( { "id" : -12 , "member")"), -12);
  EXPECT_EQ(ReadLeadingRequestId(R"({"id":7})"), 7);
  for (const char* head : {R"({"member":"AuthUser","id":9,)", R"({"id":"9",)", R"({"id":1.5,)", R"({"id":123)",
                           R"({"id":99999999999999999999,)", "", "garbage"})
    EXPECT_EQ(ReadLeadingRequestId(head), nullptr) << head;
}

// Values are built from the parser without copying their strings: each is
// the value the library's own parse gives, duplicate keys and all.
TEST(WireMessageTest, AnswersCarryTheValuesTheTextHolds) {
  for (const char* value : {R"("line\u00e9\n\"quoted\" \ud83d\ude00")", "null", "true", "-7", "18446744073709551615",
                            "2.5", R"([1,[2,{"a":[]}],"x",{}])", R"({"k":1,"k":{"deep":[null,false]},"o":"p"})"}) {
    WireIncoming incoming;
    ASSERT_TRUE(ParseIncoming(std::string(R"({"id":1,"hr":0,"result":)") + value + R"(,"out":[)" + value + "]}",
                              incoming))
        << value;
    EXPECT_EQ(incoming.result, json::parse(value)) << value;
    EXPECT_EQ(incoming.outs, json::array({json::parse(value)})) << value;
  }
  for (const char* broken : {R"({"id":1,"hr":0,"result":"open)", R"({"id":1,"hr":0} trailing)", R"({"id":1,"hr":0,,})"}) {
    WireIncoming incoming;
    EXPECT_FALSE(ParseIncoming(broken, incoming)) << broken;
  }
}

// The long strings of an answer (a large site's configuration) are read
// apart from the library's parser, to the same values, wherever they stand;
// one the library would refuse refuses the answer.
TEST(WireMessageTest, LongStringsAreReadAsTheLibraryReadsThem) {
  const std::string big = R"(<user name=\"caf\u00e9 é\">\r\n)" + std::string(70000, 'x') + R"(\ud83d\ude00)";
  const std::string line = R"({"id":2,"hr":0,"result":")" + big + R"(","out":[{")" + big + R"(":[")" + big + R"("]}]})";
  WireIncoming incoming;
  ASSERT_TRUE(ParseIncoming(line, incoming));
  const json expected = json::parse(line);
  EXPECT_EQ(incoming.result, expected["result"]);
  EXPECT_EQ(incoming.outs, expected["out"]);
  EXPECT_FALSE(ParseIncoming(R"({"id":2,"hr":0,"result":")" + big + "\x01" + R"("})", incoming));
  EXPECT_FALSE(ParseIncoming(R"({"id":2,"hr":0,"result":")" + big + R"(" "out":[]})", incoming));
}

TEST(WireMessageTest, ValuesFitTheirWireTypes) {
  const struct {
    const char* value;
    WireType type;
    bool fits;
  } cases[] = {
      {"true", WireType::kBool, true},        {"1", WireType::kBool, false},
      {"0", WireType::kUInt32, true},         {"4294967295", WireType::kUInt32, true},
      {"4294967296", WireType::kUInt32, false}, {"-1", WireType::kUInt32, false},
      {"1.0", WireType::kUInt32, false},      {"-2147483648", WireType::kInt32, true},
      {"2147483648", WireType::kInt32, false}, {"-9223372036854775808", WireType::kInt64, true},
      {"9223372036854775808", WireType::kInt64, false}, {"\"x\"", WireType::kString, true},
      {"null", WireType::kString, false},     {"null", WireType::kVariant, true},
      {"[1,\"a\",2.5]", WireType::kVariant, true}, {"{}", WireType::kVariant, false},
      {"1", WireType::kNone, false},
  };
  for (const auto& c : cases) EXPECT_EQ(FitsWireType(json::parse(c.value), c.type), c.fits) << c.value;
}

TEST(WireMessageTest, ArgumentsMustMatchTheMemberExactly) {
  const auto* stat = ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), "ChangeUserStat", WireKind::kCall);
  ASSERT_NE(stat, nullptr);
  EXPECT_TRUE(ArgsFitMember(json::parse(R"(["bob","currentquota",-1])"), *stat));
  EXPECT_FALSE(ArgsFitMember(json::parse(R"(["bob","currentquota"])"), *stat));
  EXPECT_FALSE(ArgsFitMember(json::parse(R"(["bob","currentquota",1,2])"), *stat));
  EXPECT_FALSE(ArgsFitMember(json::parse(R"(["bob",1,1])"), *stat));
}

TEST(WireMessageTest, AnswersAndEventsReadBackOnTheClient) {
  WireIncoming in;
  const json result = true;
  ASSERT_TRUE(ParseIncoming(ComposeAnswer(4, 0, &result, json::array({nullptr, 3})), in));
  EXPECT_EQ(in.kind, WireIncoming::Kind::kAnswer);
  EXPECT_EQ(in.id, 4);
  EXPECT_EQ(in.hr, 0);
  EXPECT_TRUE(in.hasResult);
  EXPECT_EQ(in.result, json(true));
  EXPECT_EQ(in.outs, json::array({nullptr, 3}));

  ASSERT_TRUE(ParseIncoming(ComposeRefusal(nullptr), in));
  EXPECT_FALSE(in.id.has_value());
  EXPECT_EQ(in.hr, 1);
  EXPECT_FALSE(in.hasResult);

  const auto* event = ZorasvcLib::FindEvent(ZorasvcLib::ZServerEvents(), 7);
  const std::string line = ComposeEvent(*event, json::array({3, "PASS ******"}));
  EXPECT_EQ(json::parse(line), json::parse(R"({"event":"ClientCmd","dispid":7,"args":[3,"PASS ******"]})"));
  ASSERT_TRUE(ParseIncoming(line, in));
  EXPECT_EQ(in.kind, WireIncoming::Kind::kEvent);
  EXPECT_EQ(in.event, "ClientCmd");
  EXPECT_EQ(in.dispid, 7);

  EXPECT_FALSE(ParseIncoming(R"({"id":1})", in));
  EXPECT_FALSE(ParseIncoming(R"({"id":1,"hr":0,"out":{}})", in));
  EXPECT_FALSE(ParseIncoming(R"({"event":"X"})", in));
}

// A whole configuration answered as text goes out byte for byte as the
// general way writes any answer, whatever it holds.
TEST(WireMessageTest, LongTextsAreAnsweredAsAnyText) {
  const std::string body(70 * 1024, 'x');
  static constexpr char kControls[] = "nul \0 bell \a form \f del \x7F";
  const std::string texts[] = {
      body,
      "<user name=\"a&amp;b\">\r\n<notes>tab\there, quote \" and \\ back</notes>\r\n</user>\r\n" + body,
      std::string(kControls, sizeof kControls - 1) + body,
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF" + body,
      body + "bad \xC3( \xED\xA0\x80 \xF4\x90\x80\x80 \xFF end",
      body + "cut short \xE2\x82",
  };
  // Each kind of byte that needs a look, at every place within a word.
  std::string everywhere = body;
  for (int offset = 0; offset < 16; ++offset)
    for (const char* odd : {"\"", "\\", "\n", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80"})
      everywhere += std::string(static_cast<size_t>(offset), 'y') + odd;
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  all.push_back(everywhere);
  for (const std::string& text : all) {
    const json result = text;
    const json outs = json::array({nullptr, "o"});
    EXPECT_EQ(ComposeAnswer(9, 1, &result, outs),
              DumpLine(json{{"id", 9}, {"hr", 1}, {"result", text}, {"out", outs}}))
        << text.substr(0, 40);
  }
}

// A client's file name need not be UTF-8: "inv\xff.txt" and "inv\xfe.txt"
// are two files, once both shown as "inv\uFFFD.txt". Every text crosses
// the wire byte for byte, both ways, and a text that is UTF-8 is written
// as it always was.
TEST(WireMessageTest, TextsCrossTheWireByteForByte) {
  const std::string body(70 * 1024, 'x');
  const std::string texts[] = {
      "inv\xff.txt",
      "inv\xfe.txt",
      "caf\xe9 latin-1",
      "cut short \xe2\x82",
      "\xc3( \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf \x80\xbf",
      "caf\xc3\xa9 \xf0\x9f\x98\x80 and \xef\xbf\xbf",
      "a backslash-u text: \\udcff \\ud83d\\ude00",
      std::string("nul \0 and \xff\n", 13),
      body + "\xff",
  };
  const auto* event = ZorasvcLib::FindEvent(ZorasvcLib::ZServerEvents(), 12);  // SendFileOver
  const auto* call = ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), "GetUserConfig", WireKind::kCall);
  for (const std::string& text : texts) {
    const std::string shown = text.substr(0, 40);
    const std::string eventLine = ComposeEvent(*event, json::array({5, text, 1, 2}));
    EXPECT_EQ(eventLine.find('\n'), std::string::npos) << shown;
    WireIncoming in;
    ASSERT_TRUE(ParseIncoming(eventLine, in)) << shown;
    EXPECT_EQ(in.args.at(1).get<std::string>(), text) << shown;
    EXPECT_TRUE(ArgsFitEvent(in.args, *event)) << shown;

    WireRequest request;
    ASSERT_TRUE(ParseRequest(ComposeCall(3, *call, json::array({text})), request)) << shown;
    EXPECT_EQ(request.args.at(0).get<std::string>(), text) << shown;

    const json result = text;
    ASSERT_TRUE(ParseIncoming(ComposeAnswer(9, 0, &result, json::array({text})), in)) << shown;
    EXPECT_EQ(in.result.get<std::string>(), text) << shown;
    EXPECT_EQ(in.outs.at(0).get<std::string>(), text) << shown;
  }
  EXPECT_NE(DumpLine(json::array({"inv\xff.txt"})), DumpLine(json::array({"inv\xfe.txt"})));
  // The form: UTF-8 as the library writes it, each stray byte as its lone
  // surrogate (what Python's json.dumps writes for "surrogateescape").
  EXPECT_EQ(DumpLine(json::array({"caf\xc3\xa9", "inv\xff\n.txt"})), "[\"caf\xc3\xa9\",\"inv\\udcff\\n.txt\"]");
  WireRequest request;
  ASSERT_TRUE(ParseRequest(R"({"args":["inv\udcff.txt","\ud83d\ude00","\udbff\udc80"],"id":1,"member":"M"})", request));
  EXPECT_EQ(request.args, json::array({"inv\xff.txt", "\xf0\x9f\x98\x80", "\xf4\x8f\xb2\x80"}));
  // Other lone surrogates are no text of the wire, as before.
  for (const char* line : {R"({"id":1,"member":"M","args":["\udc7f"]})", R"({"id":1,"member":"M","args":["\ud800"]})",
                           R"({"id":1,"member":"M","args":["\ude00"]})", R"({"id":1,"member":"M","args":["\ud800\udcff"]})"})
    EXPECT_EQ(ParseRequest(line, request), std::string_view(line).find("\\ud800\\udcff") != std::string_view::npos)
        << line;
}

TEST(WireMessageTest, CallsNameTheirKind) {
  const auto* put = ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), "serverConfig", WireKind::kPut);
  EXPECT_EQ(json::parse(ComposeCall(9, *put, json::array({"<server_conf/>"}))),
            json::parse(R"({"id":9,"member":"serverConfig","kind":"put","args":["<server_conf/>"]})"));
  EXPECT_EQ(json::parse(ComposeCreate(0, "Zorad")), json::parse(R"({"id":0,"create":"Zorad"})"));
}

// A line of a few megabytes of brackets (the socket takes lines of up to
// 4 MiB) used to run the JSON reader out of stack and crash the engine.
TEST(WireMessageTest, DeeplyNestedLinesAreRefusedUnread) {
  const size_t depth = 1000000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  WireRequest request;
  EXPECT_FALSE(ParseRequest(R"({"id":1,"member":"SetUserConfig","args":)" + deep + "}", request));
  EXPECT_TRUE(request.id.is_null());
  WireIncoming incoming;
  EXPECT_FALSE(ParseIncoming(R"({"id":1,"hr":0,"result":)" + deep + R"(,"out":[]})", incoming));

  // Brackets inside strings are text, and the nesting real messages use
  // is well within the limit.
  const std::string brackets(40, '[');
  ASSERT_TRUE(ParseRequest(R"({"id":2,"member":"SetUserConfig","args":[")" + brackets + R"(\"[",[[[[[[[[1]]]]]]]]]})",
                           request));
  EXPECT_EQ(request.args[0], brackets + "\"[");
}

}  // namespace
}  // namespace platform::ipc
