// vesk serve as a browser meets it: a process of its own on a free loopback port, fetched with
// an HTTP client. Each endpoint's JSON is what `vesk --json` prints for the same path; what is
// not a request to answer gets a clear 4xx with an error body.
#include <gtest/gtest.h>
#include <httplib.h>

#include <expat.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "RunVesk.h"
#include "ServeClient.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

struct SameCase {
    std::string network;
    std::string endpoint;  // "browse": /api/browse and `vesk --json browse`
    std::string path;      // without the workstation part: "SIM-1\..." (both write it whole)
};

// GoogleTest finds this by its argument type and prints the case readably when a test fails.
void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.network << " " << c.endpoint << " '" << c.path << "'";
}

class ServeSameAsVesk : public ::testing::TestWithParam<SameCase> {};

TEST_P(ServeSameAsVesk, BodyIsTheJsonVeskPrints) {
    const auto& param = GetParam();
    // Each case has a server of its own, on the same network as the command it is compared with.
    Server server(network(param.network));
    ASSERT_TRUE(server.started()) << server.log();
    const auto got = server.get("/api/" + param.endpoint, param.path);
    ASSERT_TRUE(got) << server.log();
    std::vector<std::string> arguments{"--json", param.endpoint};
    // For an empty path the argument is left out, just as get() leaves out the path parameter.
    if (!param.path.empty()) {
        arguments.push_back(param.path);
    }
    const Outcome expected = vesk(arguments, network(param.network));
    // Checked first, because the output of a failed command would be no measure for the server.
    ASSERT_EQ(expected.status, 0) << expected.err;
    EXPECT_EQ(got->status, 200) << got->body;
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/json");
    // Compared as text, so spacing, key order and the final line end must match too.
    EXPECT_EQ(got->body, expected.out);
}

// The paths go from the whole tree down to single modules, and cippath is asked both with a
// backslash path and with a "SIM-1!" path of numbers.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, ServeSameAsVesk,
    ::testing::Values(SameCase{"plant", "browse", ""}, SameCase{"plant", "browse", "SIM-1"},
                      SameCase{"plant", "browse", "SIM-1\\10.10.0.5\\Backplane"},
                      SameCase{"plant", "identity", "SIM-1\\10.10.0.5"},
                      SameCase{"plant", "identity", "SIM-1\\10.10.0.5\\Backplane\\0"},
                      SameCase{"plant", "components", "SIM-1\\10.10.0.5\\Backplane\\0"},
                      SameCase{"plant", "links", "SIM-1\\10.10.0.5"},
                      SameCase{"plant", "cippath", "SIM-1\\10.10.0.5\\Backplane\\0"},
                      SameCase{"plant", "cippath", "SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0"},
                      SameCase{"cli", "browse", "SIM-1\\10.20.0.1"},
                      SameCase{"cli", "identity", "SIM-1\\10.20.0.1"},
                      SameCase{"cli", "components", "SIM-1\\10.20.0.1\\Backplane\\3"},
                      SameCase{"cli", "links", "SIM-1\\10.20.0.1"},
                      SameCase{"markup", "identity", "SIM-1\\10.40.0.1"},
                      SameCase{"markup", "browse", "SIM-1"}));

// The events of an inventory stream, in order.
struct Event {
    std::string name;
    Json data;
};

// Cuts the body at each blank line and reads the "event: " and "data: " lines of every piece.
// "event: end\ndata: {}\n\n" is one event: the blank line is found at 19 and the next search
// starts at 21. A last piece without its blank line fails the test and is not returned.
std::vector<Event> events(const std::string& body) {
    std::vector<Event> out;
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t end = body.find("\n\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "an event without its blank line: " << body.substr(at);
            break;
        }
        Event event;
        for (const auto& line : lines(body.substr(at, end - at))) {
            // rfind with position 0 matches only at the start of the line, so the same words
            // inside the data are not taken for a field.
            if (line.rfind("event: ", 0) == 0) {
                event.name = line.substr(7);
            } else if (line.rfind("data: ", 0) == 0) {
                event.data = Json::parse(line.substr(6));
            }
        }
        out.push_back(std::move(event));
        at = end + 2;
    }
    return out;
}

TEST(ServeInventory, StreamGivesTheRowsOfVeskInventoryThenTheWholeDocument) {
    for (const std::string name : {"plant", "cli", "short", "hostile"}) {
        SCOPED_TRACE(name);
        Server server(network(name));
        ASSERT_TRUE(server.started()) << server.log();
        const auto got = server.get("/api/inventory", "");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->get_header_value("Content-Type"), "text/event-stream");
        const Outcome expected = vesk({"--json", "inventory"}, network(name));
        ASSERT_EQ(expected.status, 0) << expected.err;
        const Json document = Json::parse(expected.out);
        // Refers into `document`, which must outlive it.
        const Json& devices = document.at("devices");

        const auto stream = events(got->body);
        // With two events or more, the first and the last are different ones, and the loop below
        // can leave both out.
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream.front().name, "start");
        // The inner parentheses keep the macro from splitting the braces at the comma. The value
        // is the object {"path": ""}.
        EXPECT_EQ(stream.front().data, (Json{{"path", ""}}));
        EXPECT_EQ(stream.back().name, "end");
        // ordered_json keeps its keys in order and compares them that way, so a different key
        // order fails too.
        EXPECT_EQ(stream.back().data, document);
        std::size_t rows = 0;
        std::size_t lastDone = 0;
        for (std::size_t i = 1; i + 1 < stream.size(); ++i) {
            const Event& event = stream[i];
            if (event.name == "row") {
                // Must stop the test here, since the next line uses `rows` as an index. Rows have
                // to come in the order of the command's devices.
                ASSERT_LT(rows, devices.size());
                EXPECT_EQ(event.data, devices[rows]);
                ++rows;
            } else {
                ASSERT_EQ(event.name, "progress");
                // Counts only grow, and never pass the rows sent.
                EXPECT_GE(event.data.at("done").get<std::size_t>(), lastDone);
                lastDone = event.data.at("done");
                EXPECT_LE(lastDone, rows);
                EXPECT_LE(lastDone, event.data.at("total").get<std::size_t>());
            }
        }
        // The loop accepts a stream that stops early, so the totals are checked here: every device
        // had its row, and the last progress counted them all.
        EXPECT_EQ(rows, devices.size());
        EXPECT_EQ(lastDone, devices.size());
    }
}

// Both downloads are compared with the command's output byte for byte. Note where the options go:
// --json stands before the command, --csv after it.
TEST(ServeInventory, DownloadsAreTheJsonAndCsvOfVeskInventory) {
    Server server(network("cli"));
    ASSERT_TRUE(server.started()) << server.log();
    const std::string path = "SIM-1\\10.20.0.1";
    const auto json = server.get("/api/inventory.json", path);
    const auto csv = server.get("/api/inventory.csv", path);
    // A Result is true when a response arrived, whatever its status.
    ASSERT_TRUE(json && csv);
    EXPECT_EQ(json->body, vesk({"--json", "inventory", path}, network("cli")).out);
    EXPECT_EQ(json->get_header_value("Content-Disposition"),
              "attachment; filename=\"inventory.json\"");
    EXPECT_EQ(csv->body, vesk({"inventory", "--csv", path}, network("cli")).out);
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv");
    EXPECT_EQ(csv->get_header_value("Content-Disposition"),
              "attachment; filename=\"inventory.csv\"");
}

TEST(ServeInventory, StreamOfAPathThatIsNotThereEndsWithFailed) {
    Server server(network("plant"));
    ASSERT_TRUE(server.started()) << server.log();
    const auto got = server.get("/api/inventory", "SIM-1\\10.99.0.1");
    ASSERT_TRUE(got);
    const auto stream = events(got->body);
    // Stops the test unless there are exactly two events, because the lines below read the second.
    // The failure takes the place of "end", so a reader of the stream must expect either as the
    // last event.
    ASSERT_EQ(stream.size(), 2u) << got->body;
    EXPECT_EQ(stream[1].name, "failed");
    EXPECT_EQ(stream[1].data["error"]["result"], 34);
    EXPECT_EQ(stream[1].data["error"]["name"], "DTL_E_UNKNOWN_PATH");
}

// A request sent as the client writes it, but for what a case changes.
struct RefusedCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits only.
    std::string name;
    // Receives the host because the port is known only once the server runs.
    std::function<httplib::Result(httplib::Client&, const std::string& host)> send;
    int status;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class ServeRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ServeRefuses, WithAClear4xxAndAnErrorBody) {
    Server server(network("plant"));
    ASSERT_TRUE(server.started()) << server.log();
    httplib::Client client = server.client();
    const auto got = GetParam().send(client, server.host());
    ASSERT_TRUE(got) << httplib::to_string(got.error());
    EXPECT_EQ(got->status, GetParam().status) << got->body;
    // Refusals must carry the policy header as well, not just the pages.
    EXPECT_TRUE(got->has_header("Content-Security-Policy"));
    // With false as the last argument a body that is not JSON gives a discarded value instead of
    // an exception, so the next check fails and shows the body.
    const Json body = Json::parse(got->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << got->body;
    EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
}

// At namespace scope the lambdas below can use it without a capture.
const std::string kLong(9000, 'a');

// Each case changes one thing about an otherwise ordinary request, so that the status shows which
// rule refused it. The server must tell apart a request line that is too long (414), a header line
// that is too long (400) and too many header lines (431).
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeRefuses,
    ::testing::Values(
        RefusedCase{"UnknownEndpoint",
                    [](httplib::Client& c, const std::string&) { return c.Get("/api/nothing"); },
                    404},
        RefusedCase{"UnknownPath",
                    [](httplib::Client& c, const std::string&) {
                        // The path has the usual form but names nothing in the network, hence 404
                        // and not 400.
                        return c.Get("/api/identity", httplib::Params{{"path", "SIM-1\\10.99.0.1"}},
                                     httplib::Headers{});
                    },
                    404},
        RefusedCase{"PathLongerThanTheLibraryTakes",
                    [](httplib::Client& c, const std::string&) {
                        // Expected to be refused for its length with 400, not looked up and
                        // answered with 404.
                        return c.Get("/api/browse",
                                     httplib::Params{{"path", std::string(1025, 'x')}},
                                     httplib::Headers{});
                    },
                    400},
        RefusedCase{
            "RequestLineTooLong",
            [](httplib::Client& c, const std::string&) { return c.Get("/api/about?x=" + kLong); },
            414},
        RefusedCase{"HeaderLineTooLong",
                    [](httplib::Client& c, const std::string&) {
                        return c.Get("/api/about", httplib::Headers{{"X-Long", kLong}});
                    },
                    400},
        RefusedCase{"TooManyHeaderLines",
                    [](httplib::Client& c, const std::string&) {
                        httplib::Headers many;
                        // Short lines with different names, "X-0" to "X-69", so only their number
                        // can be the reason for the refusal.
                        for (int i = 0; i < 70; ++i) {
                            many.emplace("X-" + std::to_string(i), "1");
                        }
                        return c.Get("/api/about", many);
                    },
                    431},
        RefusedCase{
            "HostOfAnotherName",
            [](httplib::Client& c, const std::string& host) {
                const std::string port = host.substr(host.rfind(':'));
                return c.Get("/api/about", httplib::Headers{{"Host", "rebound.example" + port}});
            },
            421},
        RefusedCase{"HostOfAnotherPort",
                    [](httplib::Client& c, const std::string&) {
                        // The other way round: the right address with a wrong port. The header
                        // does not change where the client connects.
                        return c.Get("/api/about", httplib::Headers{{"Host", "127.0.0.1:1"}});
                    },
                    421},
        RefusedCase{"Post",
                    [](httplib::Client& c, const std::string&) {
                        // The path is one that GET answers, so the method alone is refused.
                        return c.Post("/api/browse", "{}", "application/json");
                    },
                    405},
        RefusedCase{"Delete", [](httplib::Client& c, const std::string&) { return c.Delete("/"); },
                    405}),
    [](const auto& test) { return test.param.name; });

// A browser accepts brotli; a large inventory compressed that way took ten times as long.
TEST(ServePage, BodiesAreSentUncompressedWhateverTheClientAccepts) {
    Server server(network("plant"));
    ASSERT_TRUE(server.started()) << server.log();
    // One target each for the page's script, JSON, CSV and the drawing, so every kind of body is
    // covered.
    for (const char* target :
         {"/app.js", "/api/about", "/api/inventory.csv", "/api/topology.svg"}) {
        SCOPED_TRACE(target);
        // Server::get() takes no headers, so the request is made on a client directly.
        httplib::Client client = server.client();
        const auto got =
            client.Get(target, httplib::Headers{{"Accept-Encoding", "gzip, deflate, br"}});
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_FALSE(got->has_header("Content-Encoding"))
            << got->get_header_value("Content-Encoding");
    }
}

TEST(ServePage, PageScriptAndStyleComeFromTheBinaryWithTheSecurityHeaders) {
    Server server(network("plant"));
    ASSERT_TRUE(server.started()) << server.log();
    for (const auto& [target, type] : std::vector<std::pair<std::string, std::string>>{
             {"/", "text/html; charset=utf-8"},
             {"/app.js", "text/javascript; charset=utf-8"},
             {"/app.css", "text/css; charset=utf-8"}}) {
        SCOPED_TRACE(target);
        httplib::Client client = server.client();
        const auto got = client.Get(target);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->get_header_value("Content-Type"), type);
        EXPECT_FALSE(got->body.empty());
        // Compared as a whole, so a change of the server's policy has to be made here too. As
        // 'self' is the only source for scripts and styles, a browser runs no script written
        // inside the page: it has to stay in /app.js.
        EXPECT_EQ(got->get_header_value("Content-Security-Policy"),
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' "
                  "data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                  "frame-ancestors 'none'");
        EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(got->get_header_value("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(got->get_header_value("Cache-Control"), "no-store");
    }
    // A browser on loopback may name the server "localhost".
    httplib::Client client = server.client();
    const std::string port = server.host().substr(server.host().rfind(':'));
    const auto byName = client.Get("/api/about", httplib::Headers{{"Host", "localhost" + port}});
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->status, 200);
}

// The SVG as an XML parser reads it: every element with its attributes.
struct SvgElement {
    std::string name;
    // Keyed by the name as written, prefix included, because the parser is created without
    // namespace handling: "xlink:href".
    std::map<std::string, std::string> attributes;
    std::string text;  // character data up to the next element
};

// Fills `elements` in document order as a flat list, without nesting. False, with `error` set,
// when the text is not well-formed XML; the elements read before the error stay in the list.
bool parseXml(const std::string& text, std::vector<SvgElement>& elements, std::string& error) {
    // Frees the parser on both ways out.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                        &XML_ParserFree);
    XML_SetUserData(parser.get(), &elements);
    // Expat takes plain function pointers, so the lambdas cannot capture and reach the list
    // through the user data pointer.
    XML_SetStartElementHandler(parser.get(), [](void* data, const char* name, const char** attrs) {
        SvgElement element{name, {}, {}};
        // Names and values alternate and a null pointer ends the list, hence the steps of two.
        for (; attrs[0] != nullptr; attrs += 2) {
            element.attributes[attrs[0]] = attrs[1];
        }
        static_cast<std::vector<SvgElement>*>(data)->push_back(std::move(element));
    });
    // Expat may hand over one text in several pieces, none of them null-terminated, so they are
    // appended by length. End tags are not tracked: the line break after "</text>" is added to
    // that text element as well.
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const char* piece, int length) {
        auto& all = *static_cast<std::vector<SvgElement>*>(data);
        if (!all.empty()) {
            all.back().text.append(piece, static_cast<std::size_t>(length));
        }
    });
    // The final 1 says that this is the whole document, so one that is cut short is an error.
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), 1) ==
        XML_STATUS_ERROR) {
        error = XML_ErrorString(XML_GetErrorCode(parser.get()));
        return false;
    }
    return true;
}

TEST(ServeTopology, EachDeviceIsALinkToItsPanelColouredByItsStatus) {
    for (const std::string name : {"plant", "markup"}) {
        SCOPED_TRACE(name);
        Server server(network(name));
        ASSERT_TRUE(server.started()) << server.log();
        const auto about = server.get("/api/about", "");
        ASSERT_TRUE(about);
        // Skips the whole test, not just this network, when the server reports that it cannot
        // draw.
        if (!Json::parse(about->body)["topology"].get<bool>()) {
            GTEST_SKIP() << "no Graphviz in this build";
        }
        const auto got = server.get("/api/topology.svg", "");
        ASSERT_TRUE(got);
        ASSERT_EQ(got->status, 200) << got->body;
        EXPECT_EQ(got->get_header_value("Content-Type"), "image/svg+xml");
        std::vector<SvgElement> elements;
        std::string error;
        ASSERT_TRUE(parseXml(got->body, elements, error)) << error;

        const Outcome inventory = vesk({"--json", "inventory"}, network(name));
        ASSERT_EQ(inventory.status, 0);
        // Sets, since the order of the drawing does not matter: each device path needs a link, and
        // a link to anything else fails.
        std::set<std::string> expectedLinks;
        const Json document = Json::parse(inventory.out);
        for (const auto& device : document["devices"]) {
            expectedLinks.insert(device["path"].get<std::string>());
        }
        std::set<std::string> links;
        std::set<std::string> statuses;
        for (const auto& element : elements) {
            // The drawing may hold no script, no foreign content and no event attribute: names
            // that begin with "on", such as onclick, are refused.
            EXPECT_NE(element.name, "script");
            EXPECT_NE(element.name, "foreignObject");
            for (const auto& [attribute, value] : element.attributes) {
                EXPECT_NE(attribute.rfind("on", 0), 0u) << attribute;
            }
            if (element.name == "a") {
                // at() throws when the link has no target, which fails the test.
                const std::string href = element.attributes.at("xlink:href");
                ASSERT_EQ(href.rfind("#device=", 0), 0u) << href;
                links.insert(httplib::detail::decode_url(href.substr(8), false));
            }
            const auto cls = element.attributes.find("class");
            if (cls != element.attributes.end() && cls->second.rfind("node status-", 0) == 0) {
                // "node status-ok" gives "status-ok": the 5 characters of "node " are dropped.
                statuses.insert(cls->second.substr(5));
            }
        }
        EXPECT_EQ(links, expectedLinks);
        EXPECT_TRUE(statuses.count("status-ok"));
        EXPECT_TRUE(statuses.count("status-fault"));  // both networks have a faulted device
    }
}

TEST(ServeHostileNames, MarkupInNamesComesBackAsTheSameCharacters) {
    Server server(network("markup"));
    ASSERT_TRUE(server.started()) << server.log();
    const auto got = server.get("/api/browse", "SIM-1");
    ASSERT_TRUE(got);
    const Json listing = Json::parse(got->body);
    // Compared after parsing, so how the JSON escapes the characters does not matter, only what a
    // reader gets back.
    EXPECT_EQ(listing["nodes"][0]["properties"]["Display"]["value"],
              "<img src=x onerror=alert(1)>");
    const auto identity = server.get("/api/identity", "SIM-1\\10.40.0.1");
    ASSERT_TRUE(identity);
    // The name itself contains "&amp;", which must not turn into "&" on the way.
    EXPECT_EQ(Json::parse(identity->body)["properties"]["DisplayName"]["value"],
              "<script>alert(1)</script>&amp;");
    const auto svg = server.get("/api/topology.svg", "");
    ASSERT_TRUE(svg);
    // The JSON checks above count in any case; the drawing is examined only when there is one.
    if (svg->status == 200) {
        // Drawn as text: an XML reader finds the names' characters as they are, entity-like
        // text too, and no element of them.
        std::vector<SvgElement> elements;
        std::string error;
        ASSERT_TRUE(parseXml(svg->body, elements, error)) << error;
        std::set<std::string> texts;
        for (const auto& element : elements) {
            // A name written into the drawing without escaping would show up here as an element of
            // its own.
            EXPECT_NE(element.name, "img");
            if (element.name == "text") {
                // Up to the line break that follows the element.
                texts.insert(element.text.substr(0, element.text.find('\n')));
            }
        }
        EXPECT_TRUE(texts.count("<img src=x onerror=alert(1)>"));
        // XML decoding happens once, so to be read as "&amp;" the name must stand in the file as
        // "&amp;amp;".
        EXPECT_TRUE(texts.count("\"quoted\" & 'single' </svg> &amp;"));
    }
}

TEST(ServeLimits, RequestsBeyondThoseAnsweredAtOnceGet503UntilCtrlCEndsTheWaitingOnes) {
    Server server(network("slow"));
    ASSERT_TRUE(server.started()) << server.log();
    // Eight reads of the device that answers late hold every slot; one that meets a slot
    // taken by a quick request below asks again.
    std::vector<std::thread> waiting;
    // Raised by several threads at once, hence atomic.
    std::atomic<int> answered{0};
    for (int i = 0; i < 8; ++i) {
        // The threads share `server`, but get() reads only its port, which does not change after
        // the start, so stop() can run on this thread meanwhile.
        waiting.emplace_back([&] {
            for (int tries = 0; tries < 10000; ++tries) {
                const auto got = server.get("/api/identity", "SIM-1\\10.40.0.2");
                // Both a failed connection and a 503 lead to another try. Any other status counts
                // as an answer, as the test is about being answered and not about the content.
                if (got && got->status != 503) {
                    ++answered;
                    return;
                }
            }
        });
    }
    // Quick requests get their answer until the eight are all in; then 503.
    int status = 0;
    // Ends at the first 503. These requests run one after another, so they do not take the slots
    // from each other.
    for (int tries = 0; tries < 10000 && status != 503; ++tries) {
        const auto got = server.get("/api/about", "");
        ASSERT_TRUE(got);
        status = got->status;
        ASSERT_TRUE(status == 200 || status == 503) << status;
    }
    EXPECT_EQ(status, 503);
    // Ctrl-C shuts the host library down: the waiting reads end at once, answered.
    EXPECT_EQ(server.stop(), 0) << server.log();
    // The threads use variables of this function, so they must end before it does. It also makes
    // the count below final.
    for (auto& thread : waiting) {
        thread.join();
    }
    // Each thread counts once and then returns, so 8 means that none gave up.
    EXPECT_EQ(answered, 8);
}

TEST(ServeCommand, StopsOnCtrlCAndRefusesToListenOnEveryAddress) {
    Server server(network("plant"));
    ASSERT_TRUE(server.started()) << server.log();
    // Status 0 shows that the program handled the interrupt and ended by itself; ended by the
    // signal, it would give -1.
    EXPECT_EQ(server.stop(), 0) << server.log();

    // Every IPv4 address, every IPv6 address, a port above 65535 and a name in place of an
    // address.
    for (const std::string listen : {"0.0.0.0:0", "[::]:0", "127.0.0.1:99999", "nowhere:80"}) {
        // Returns when the command ends. Had it accepted the address and gone on serving, it would
        // be killed after 30 s and the status would be -1, not 2.
        const Outcome refused = vesk({"serve", "--listen", listen});
        EXPECT_EQ(refused.status, 2) << listen;
        // The message has to name the option at fault.
        EXPECT_NE(refused.err.find("--listen"), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace cli
