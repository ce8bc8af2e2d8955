/*
 * Runs qz::XmlSource on files written for each test and checks how it opens, walks and refuses
 * documents. Most tests go through open(), which captures standard output while it constructs the
 * source, runs a walk and calls finish(); the test then compares the exact log text and isOk().
 * Whatever a test wants to see of the nodes has to be collected inside the walk, before finish()
 * reads on to the end. Nodes are reached in two ways: level by level with enter() and nextNode(),
 * or with the moves once expand() has read the root whole. Plain libxml2 calls act as controls in
 * the compression and network tests.
 */
#include "io/XmlNode.h"
#include "io/XmlSource.h"

#include "common/WrittenFilesTest.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qzpc::captureOutput;

// Spliced into a start tag, so the text before it ends in a space and the text after it closes the
// tag. Without this declaration the xi: prefix is unbound and the include elements are not
// XInclude elements at all.
const char* const kXi = "xmlns:xi=\"http://www.w3.org/2001/XInclude\"";

using qz::XmlNodeKind;

// A null node and a node without a name both give "", so a missing node shows up as a failed
// comparison and not as a null dereference.
std::string nodeName(const qz::XmlNode* node) { return node && node->name ? node->name : ""; }

// A source opened on `path`, with what the open wrote to standard output; `walk`, given, walks
// it before it is read to its end (finish), whose lines the output holds too.
struct Opened {
    // A pointer, because the source can only be constructed inside the capture, after the Opened
    // that holds it.
    std::unique_ptr<qz::XmlSource> source;
    std::string output;
};

// Construction, walk and finish() all run inside one capture, so their lines appear in the output
// in that order. The walk is called even when the open failed, so a walk must cope with a source
// that is not ok.
template <typename Walk> Opened open(const std::string& path, Walk&& walk) {
    Opened opened;
    opened.output = captureOutput([&] {
        opened.source = std::make_unique<qz::XmlSource>(path);
        walk(*opened.source);
        // Reads what the walk left over, so an error behind the last visited node still reaches
        // the output and isOk().
        opened.source->finish();
    });
    return opened;
}

Opened open(const std::string& path) {
    // With an empty walk, the output holds just what opening and finish() wrote.
    return open(path, [](qz::XmlSource&) {});
}

// The names of the root's element children, walked as a level of the stream.
std::vector<std::string> childElementNames(qz::XmlSource& source) {
    std::vector<std::string> names;
    // A root that cannot be entered gives an empty list, which the callers' comparison with the
    // expected names then rejects.
    if (!source.enter()) return names;
    while (source.nextNode())
        if (source.currentNode()->kind == XmlNodeKind::Element)
            names.push_back(nodeName(source.currentNode()));
    return names;
}

class XmlSourceTest : public qztest::WrittenFilesTest {};

// Four different causes, no file, a mismatched end tag, no bytes and no root element, must end in
// the same single message, a source that is not ok and a null current node.
TEST_F(XmlSourceTest, FilesThatDoNotParseAreReported) {
    const struct {
        const char* name;
        const char* text; // null: no file at all
    } cases[] = {
        {"missing.xml", nullptr},
        {"broken.xml", "<root><a></root>"},
        {"empty.xml", ""},
        {"comment-only.xml", "<!-- nothing -->"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // dir.file() only forms the path, so the case with null text names a file that was never
        // written.
        const std::string path = c.text ? write(c.name, c.text) : dir.file(c.name);
        const Opened opened = open(path);
        EXPECT_EQ(opened.output, "[ERROR]    Error opening file in xmlsource\n");
        EXPECT_FALSE(opened.source->isOk());
        EXPECT_EQ(opened.source->currentNode(), nullptr);
    }
}

TEST_F(XmlSourceTest, PlainFileOpensSilentlyOnItsRootWhateverItsName) {
    std::string root;
    // Starts as a kind the test does not expect, so a walk that stops early cannot pass by
    // accident.
    XmlNodeKind kind = XmlNodeKind::Other;
    const Opened opened =
        open(write("plain.xml", "<?xml version=\"1.0\"?>\n<anything><a/></anything>"),
             [&](qz::XmlSource& source) {
                 // Inside a lambda this assertion leaves only the lambda. The test goes on, and
                 // kind and root still hold their starting values, which the checks below reject.
                 ASSERT_TRUE(source.isOk());
                 kind = source.currentNode()->kind;
                 root = nodeName(source.currentNode());
             });
    EXPECT_EQ(opened.output, "");
    EXPECT_TRUE(opened.source->isOk());
    EXPECT_EQ(kind, XmlNodeKind::Element);
    EXPECT_EQ(root, "anything");
}

// The moves over an expanded root <root><first/><last>text</last></root>.
void moveAround(qz::XmlSource& source) {
    // The assertions return from this helper alone, which is why it is a void function. Each
    // failed move is checked twice: by its result, and by the node pointer, which must be the very
    // one held before.
    ASSERT_TRUE(source.moveToFirstChild());
    const qz::XmlNode* first = source.currentNode();
    EXPECT_EQ(nodeName(first), "first");
    // An empty tag has no child.
    EXPECT_FALSE(source.moveToFirstChild());
    EXPECT_EQ(source.currentNode(), first);

    ASSERT_TRUE(source.moveToNextSibling());
    const qz::XmlNode* last = source.currentNode();
    EXPECT_EQ(nodeName(last), "last");
    EXPECT_FALSE(source.moveToNextSibling());
    EXPECT_EQ(source.currentNode(), last);

    // The moves visit text nodes too.
    ASSERT_TRUE(source.moveToFirstChild());
    EXPECT_EQ(source.currentNode()->kind, XmlNodeKind::Text);
    // Going down to the text and up again must give the same node object, not just one of the same
    // name.
    EXPECT_TRUE(source.moveToParent());
    EXPECT_EQ(source.currentNode(), last);

    ASSERT_TRUE(source.moveToParent());
    EXPECT_EQ(nodeName(source.currentNode()), "root");
}

TEST_F(XmlSourceTest, MovesFailWithoutTargetAndLeaveTheCursor) {
    auto source = std::make_unique<qz::XmlSource>(
        write("moves.xml", "<root><first/><last>text</last></root>"));
    // Checked before expand(), so that a failed open is not mistaken for a failed expansion.
    ASSERT_TRUE(source->isOk());
    // The root read whole: the moves walk it.
    ASSERT_NE(source->expand(), nullptr);
    moveAround(*source);
}

TEST_F(XmlSourceTest, FirstChildOfAnIndentedRootIsWhiteSpaceText) {
    // White space between tags is kept as a node of its own: the line break and two spaces before
    // header come first. Code that wants the first element must therefore skip text nodes.
    qz::XmlSource source(write("indented.xml", "<root>\n  <header/>\n</root>\n"));
    ASSERT_TRUE(source.isOk());
    ASSERT_NE(source.expand(), nullptr);
    ASSERT_TRUE(source.moveToFirstChild());
    const qz::XmlNode* node = source.currentNode();
    EXPECT_EQ(node->kind, XmlNodeKind::Text);
    EXPECT_STREQ(node->content, "\n  ");
    ASSERT_TRUE(source.moveToNextSibling());
    EXPECT_EQ(nodeName(source.currentNode()), "header");

    // Walked as a level of the stream, the same nodes.
    qz::XmlSource walked(dir.file("indented.xml"));
    // enter() only opens the level below the root; the first nextNode() is what puts the cursor on
    // the first child. A fresh source is used because the other one has already been expanded and
    // moved.
    ASSERT_TRUE(walked.enter());
    ASSERT_TRUE(walked.nextNode());
    EXPECT_EQ(walked.currentNode()->kind, XmlNodeKind::Text);
    ASSERT_TRUE(walked.nextNode());
    EXPECT_EQ(nodeName(walked.currentNode()), "header");
}

// Two inclusions give one log line, since it is written for the document and not for each include.
// Each include element is replaced by the root of its target, in place, so header and extra come
// before body.
TEST_F(XmlSourceTest, SuccessfulInclusionsAreLoggedOnceAndWalked) {
    write("part.xml", "<header><version>1</version></header>");
    write("extra.xml", "<extra/>");
    const std::string main =
        write("main.xml", std::string("<root ") + kXi +
                              "><xi:include href=\"part.xml\"/><xi:include href=\"extra.xml\"/>"
                              "<body/></root>");
    std::vector<std::string> names;
    Opened opened = open(main, [&](qz::XmlSource& source) { names = childElementNames(source); });
    EXPECT_EQ(opened.output, "[INFO]     Did XInclude inclusions\n");
    ASSERT_TRUE(opened.source->isOk());
    EXPECT_EQ(names, (std::vector<std::string>{"header", "extra", "body"}));
}

// Neither include offers an xi:fallback, so a missing target is fatal for XML and text inclusions
// alike. The line about inclusions done must not appear.
TEST_F(XmlSourceTest, FailedInclusionsAreReported) {
    const struct {
        const char* name;
        const char* include;
    } cases[] = {
        {"missing-target.xml", "<xi:include href=\"nowhere.xml\"/>"},
        {"missing-text.xml", "<xi:include href=\"nowhere.txt\" parse=\"text\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened =
            open(write(c.name, std::string("<root ") + kXi + ">" + c.include + "</root>"));
        EXPECT_EQ(opened.output, "[ERROR]    XInclude processing failed\n");
        EXPECT_FALSE(opened.source->isOk());
    }
}

// The include element is itself the root. The inclusion succeeds and is logged first, but text
// cannot stand as a document's root element, so the source ends up not ok.
TEST_F(XmlSourceTest, RootReplacedByTextHasNoDocumentRoot) {
    write("words.txt", "just words");
    const Opened opened = open(write("text-root.xml", std::string("<xi:include ") + kXi +
                                                          " href=\"words.txt\" parse=\"text\"/>"));
    EXPECT_EQ(opened.output,
              "[INFO]     Did XInclude inclusions\n[ERROR]    No document root xmlsource\n");
    EXPECT_FALSE(opened.source->isOk());
}

// A stored-block gzip stream of `text`: what libxml2 would decompress on its own.
std::string gzipStored(const std::string& text) {
    // CRC-32 as gzip uses it, worked out bit by bit: the register starts as all ones and is
    // inverted again at the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : text) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    // Lowest byte first, as the gzip trailer requires: 17 becomes 11 00 00 00 in hexadecimal.
    auto le32 = [](std::uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    // A stored block has a 16-bit length, so the text may hold at most 65535 bytes; a longer one
    // would be cut to its low 16 bits here. The 17 bytes of <root><a/></root> give the length
    // bytes 11 00.
    const auto n = static_cast<std::uint16_t>(text.size());
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out.push_back('\x01');
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    // The length is followed by its one's complement, which a decoder checks: for 17 the bytes are
    // EE FF. The complement is computed as an int, hence the masks.
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out += text;
    // The trailer covers the unpacked text: first its checksum, then its size.
    out += le32(crc);
    out += le32(static_cast<std::uint32_t>(text.size()));
    return out;
}

// "<root><a/></root>" packed by xz, in its own and in the raw lzma format.
const std::string kXzDocument("\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01"
                              "\x16\x00\x00\x00\x74\x2f\xe5\xa3\x01\x00\x10\x3c\x72\x6f\x6f\x74"
                              "\x3e\x3c\x61\x2f\x3e\x3c\x2f\x72\x6f\x6f\x74\x3e\x00\x00\x00\x00"
                              "\xd6\x80\x4d\xc0\xb6\x02\x5d\x67\x00\x01\x29\x11\x32\x0a\x70\x0e"
                              "\x1f\xb6\xf3\x7d\x01\x00\x00\x00\x00\x04\x59\x5a",
                              76);
// The length is passed for the same reason as in the gzip header, and must match the literal or
// the stream is cut short.
const std::string kLzmaDocument("\x5d\x00\x00\x80\x00\xff\xff\xff\xff\xff\xff\xff\xff\x00\x1e\x1c"
                                "\x89\xf8\x74\x1f\x07\x44\xd5\x33\xec\xcd\x74\x5c\x83\x61\x57\xff"
                                "\xff\x63\x6e\x00\x00",
                                37);

TEST_F(XmlSourceTest, CompressedFilesAreNotDecompressed) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"gzip.xml", gzipStored("<root><a/></root>")},
        {"xz.xml", kXzDocument},
        {"lzma.xml", kLzmaDocument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packed = write(c.name, c.bytes);
        // The stream is sound: libxml2 on its own reads it.
        xmlDoc* direct = xmlReadFile(packed.c_str(), nullptr, 0);
        // A libxml2 that does not unpack the file stops the test here. Otherwise the refusal below
        // could come from a broken stream and prove nothing about XmlSource.
        ASSERT_NE(direct, nullptr);
        xmlFreeDoc(direct);

        const Opened opened = open(packed);
        EXPECT_EQ(opened.output, "[ERROR]    Error opening file in xmlsource\n");
        EXPECT_FALSE(opened.source->isOk());
    }

    // The including file is plain, so it opens; the packed file is met only as an inclusion
    // target, and the failure is reported as one of XInclude.
    write("packed-part.xml", gzipStored("<part/>"));
    const Opened including =
        open(write("includes-packed.xml",
                   std::string("<root ") + kXi + "><xi:include href=\"packed-part.xml\"/></root>"));
    EXPECT_EQ(including.output, "[ERROR]    XInclude processing failed\n");
    EXPECT_FALSE(including.source->isOk());
}

// An HTTP server on the loopback interface that answers every request with a small XML
// document and counts the connections it gets.
class LoopbackServer {
public:
    // Any failing step returns with port still 0, which running() reports as not running. The
    // thread starts last, when the listener and the port are set.
    LoopbackServer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        if (listener < 0) return;
        // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname() then
        // tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }
    // The order matters: the worker must have ended before the listener it polls is closed. The
    // two checks are separate because a failed bind leaves an open socket without a thread.
    ~LoopbackServer() {
        stop = true;
        if (worker.joinable()) worker.join();
        if (listener >= 0) close(listener);
    }

    bool running() const { return port != 0; }
    std::string url(const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + file;
    }
    int connections() const { return accepted.load(); }

private:
    void serve() {
        while (!stop) {
            // The short timeout lets the loop look at stop again, so the destructor does not wait
            // for a connection that never comes.
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) continue;
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            // Counted before the reply is sent, so a client that has read its document finds its
            // own connection in connections().
            ++accepted;
            char request[4096];
            pollfd reading{client, POLLIN, 0};
            // The request is taken in before replying, since closing a socket with unread data can
            // reset the connection and lose the reply. Its content is ignored: every path gets the
            // same document.
            if (poll(&reading, 1, 1000) > 0) (void)!recv(client, request, sizeof request, 0);
            const std::string body = "<remote/>";
            const std::string response =
                "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!send(client, response.data(), response.size(), 0);
            close(client);
        }
    }

    int listener = -1;
    int port = 0;
    // Shared between threads: the destructor sets stop for the worker, and the worker raises
    // accepted for the test.
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::thread worker;
};

TEST_F(XmlSourceTest, NothingIsFetchedFromTheNetwork) {
    LoopbackServer server;
    if (!server.running()) GTEST_SKIP() << "no loopback socket available";

    // The server is reachable: libxml2 on its own fetches from it.
    xmlDoc* direct = xmlReadFile(server.url("direct.xml").c_str(), nullptr, 0);
    ASSERT_NE(direct, nullptr);
    xmlFreeDoc(direct);
    // The baseline: the control's own connection, and the number that must not change until the
    // next control.
    ASSERT_EQ(server.connections(), 1);

    const Opened remoteFile = open(server.url("cloud.xml"));
    EXPECT_EQ(remoteFile.output, "[ERROR]    Error opening file in xmlsource\n");
    EXPECT_FALSE(remoteFile.source->isOk());

    const std::string includes[] = {
        "<xi:include href=\"" + server.url("part.xml") + "\"/>",
        "<xi:include href=\"" + server.url("part.txt") + "\" parse=\"text\"/>",
    };
    // Gives each case its own file, remote0.xml and remote1.xml.
    int index = 0;
    for (const std::string& include : includes) {
        SCOPED_TRACE(include);
        const Opened opened = open(write("remote" + std::to_string(index++) + ".xml",
                                         std::string("<root ") + kXi + ">" + include + "</root>"));
        EXPECT_EQ(opened.output, "[ERROR]    XInclude processing failed\n");
        EXPECT_FALSE(opened.source->isOk());
    }

    // A remote text inclusion inside a local XML inclusion is refused as well.
    write("nested.xml", std::string("<nested ") + kXi + ">" + includes[1] + "</nested>");
    // The output is not compared here; this open is judged by the connection count below.
    open(write("outer.xml",
               std::string("<root ") + kXi + "><xi:include href=\"nested.xml\"/></root>"));

    // Counting connections shows more than the messages do: a document fetched first and rejected
    // afterwards would raise the number.
    EXPECT_EQ(server.connections(), 1);

    // Outside an XmlSource libxml2 behaves as before.
    direct = xmlReadFile(server.url("again.xml").c_str(), nullptr, 0);
    ASSERT_NE(direct, nullptr);
    xmlFreeDoc(direct);
    // remoteFile still holds a live source at this point, so a block on the network that lasted as
    // long as a source would show up here.
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(XmlSourceTest, InclusionsThatGrowOutOfProportionAreRefused) {
    // Two lines are expected: the specific cause, then the general failure that other XInclude
    // errors give as well.
    const std::string refused = "[ERROR]    XInclude inclusions nest too deep, include each other "
                                "or grow the document out of proportion\n"
                                "[ERROR]    XInclude processing failed\n";

    // One file that includes a large element of itself thousands of times.
    std::string selfIncluding = std::string("<root ") + kXi + "><big xml:id=\"big\">";
    // The element holds 1500 children and is included 1500 times. With itself that makes 1501
    // elements a copy, or 2,251,500 in all, from a file of a few thousand tags.
    for (int i = 0; i < 1500; ++i)
        selfIncluding += "<a/>";
    selfIncluding += "</big>";
    for (int i = 0; i < 1500; ++i)
        selfIncluding += "<xi:include href=\"\" xpointer=\"big\"/>";
    selfIncluding += "</root>";
    Opened opened = open(write("self.xml", selfIncluding));
    EXPECT_EQ(opened.output, refused);
    EXPECT_FALSE(opened.source->isOk());

    // A chain of small files, each including the next ten times.
    write("level0.xml", "<leaf>text</leaf>");
    // Each level multiplies the leaves by ten: level2.xml expands to 100 of them, level6.xml would
    // expand to 1,000,000.
    for (int level = 1; level <= 6; ++level) {
        std::string text = std::string("<level ") + kXi + ">";
        for (int i = 0; i < 10; ++i)
            text += "<xi:include href=\"level" + std::to_string(level - 1) + ".xml\"/>";
        write("level" + std::to_string(level) + ".xml", text + "</level>");
    }
    opened = open(dir.file("level6.xml"));
    EXPECT_EQ(opened.output, refused);
    EXPECT_FALSE(opened.source->isOk());
    // A short chain stays in proportion and is processed.
    opened = open(dir.file("level2.xml"));
    EXPECT_EQ(opened.output, "[INFO]     Did XInclude inclusions\n");
    EXPECT_TRUE(opened.source->isOk());

    // Files that include each other.
    write("ping.xml", std::string("<ping ") + kXi + "><xi:include href=\"pong.xml\"/></ping>");
    write("pong.xml", std::string("<pong ") + kXi + "><xi:include href=\"ping.xml\"/></pong>");
    opened = open(dir.file("ping.xml"));
    EXPECT_EQ(opened.output, refused);
    EXPECT_FALSE(opened.source->isOk());

    // A file that names itself includes a part of itself, like an empty reference.
    std::vector<std::string> names;
    // Naming the same file again is not a cycle in itself: the xpointer selects only the part
    // element, which contains no include. The result is the original and one copy.
    opened = open(write("named.xml", std::string("<root ") + kXi +
                                         "><part xml:id=\"p\"/><xi:include href=\"named.xml\" "
                                         "xpointer=\"p\"/></root>"),
                  [&](qz::XmlSource& source) { names = childElementNames(source); });
    EXPECT_EQ(opened.output, "[INFO]     Did XInclude inclusions\n");
    ASSERT_TRUE(opened.source->isOk());
    EXPECT_EQ(names, (std::vector<std::string>{"part", "part"}));

    // One text included many times over.
    write("large.txt", std::string(1 << 20, 'x'));
    // No nesting and hardly any elements, only text: 200 copies of 1,048,576 bytes would be
    // 209,715,200 bytes. A bound that counted elements or depth alone would let this through.
    std::string textCopies = std::string("<root ") + kXi + ">";
    for (int i = 0; i < 200; ++i)
        textCopies += "<xi:include href=\"large.txt\" parse=\"text\"/>";
    opened = open(write("texts.xml", textCopies + "</root>"));
    EXPECT_EQ(opened.output, refused);
    EXPECT_FALSE(opened.source->isOk());
}

} // namespace
