// The DLL as a host that loads it at run time sees it: found by name, the six functions found
// by ordinal and by name, usable through either, and unloadable while threads that used it
// live on.
#include "QZPointCloudLib.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kDllName = "QZPointCloudLib.dll";

// The example clouds as the host sees them. Under wine the Unix root is drive Z:, so a Unix
// path becomes a drive path with backslashes, the form a Windows host passes.
std::string examplePath(const char* name) {
    std::string path = std::string(QZ_EXAMPLE_DATA) + "/" + name;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

using CreateCloud = QZCloud*(__cdecl*)(const char*);
using DestroyCloud = void(__cdecl*)(QZCloud*);
using GetFilteredPointValue = void(__cdecl*)(QZCloud*, const QZVec3*, const QZVec3*, float, float,
                                             float, float*);
using GetNearestPointValue = bool(__cdecl*)(QZCloud*, const QZVec3*, const QZVec3*, float, float,
                                            float*);
using GetPointValueSize = std::int32_t(__cdecl*)(QZCloud*);
using IsValidCloud = bool(__cdecl*)(QZCloud*);

// The six functions, in ordinal order.
const char* const kNames[] = {"QZCreateCloud",           "QZDestroyCloud",
                              "QZGetFilteredPointValue", "QZGetNearestPointValue",
                              "QZGetPointValueSize",     "QZIsValidCloud"};

struct Functions {
    CreateCloud create;
    DestroyCloud destroy;
    GetFilteredPointValue filtered;
    GetNearestPointValue nearest;
    GetPointValueSize valueSize;
    IsValidCloud isValid;
};

template <typename F> F as(FARPROC address) {
    F f;
    static_assert(sizeof f == sizeof address, "function pointers of one size");
    std::memcpy(&f, &address, sizeof f);
    return f;
}

// The functions looked up by ordinal (byOrdinal) or by name.
Functions resolve(HMODULE module, bool byOrdinal) {
    FARPROC address[6];
    for (int i = 0; i < 6; ++i)
        address[i] = byOrdinal ? GetProcAddress(module, MAKEINTRESOURCEA(i + 1))
                               : GetProcAddress(module, kNames[i]);
    return Functions{as<CreateCloud>(address[0]),           as<DestroyCloud>(address[1]),
                     as<GetFilteredPointValue>(address[2]), as<GetNearestPointValue>(address[3]),
                     as<GetPointValueSize>(address[4]),     as<IsValidCloud>(address[5])};
}

class DllLoadingTest : public testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryA(kDllName);
        ASSERT_NE(module, nullptr) << "LoadLibraryA failed: " << GetLastError();
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }

    HMODULE module = nullptr;
};

TEST_F(DllLoadingTest, ExportsTheSixFunctionsByOrdinalInNameOrderAndByPlainName) {
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kNames[i]);
        const FARPROC byName = GetProcAddress(module, kNames[i]);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(i + 1)), byName);
        // Plain C names: no leading underscore, no stdcall suffix
        EXPECT_EQ(GetProcAddress(module, ("_" + std::string(kNames[i])).c_str()), nullptr);
    }
    EXPECT_EQ(GetProcAddress(module, "_QZCreateCloud@4"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "QZCreateCloud@4"), nullptr);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(7)), nullptr);
    // No class or helper leaks into the table
    EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "xmlReadFile"), nullptr);
}

// One sample of the example surface: the corner (0, 0, 0), whose values are (0, 0, 0.5).
TEST_F(DllLoadingTest, OrdinalAndNameCallsGiveTheSameAnswers) {
    const Functions byOrdinal = resolve(module, true);
    const Functions byName = resolve(module, false);

    // Null handles, through both tables
    for (const Functions* f : {&byOrdinal, &byName}) {
        f->destroy(nullptr);
        EXPECT_FALSE(f->isValid(nullptr));
        EXPECT_EQ(f->valueSize(nullptr), 0);
    }

    for (const char* file : {"wave.qzpc", "wave.xml"}) {
        SCOPED_TRACE(file);
        const std::string path = examplePath(file);
        QZCloud* cloud = byOrdinal.create(path.c_str());
        ASSERT_NE(cloud, nullptr) << path;
        EXPECT_TRUE(byOrdinal.isValid(cloud));
        EXPECT_TRUE(byName.isValid(cloud));
        ASSERT_EQ(byOrdinal.valueSize(cloud), 3);
        EXPECT_EQ(byName.valueSize(cloud), 3);

        const QZVec3 corner = {0.01f, 0.01f, 0.0f};
        const QZVec3 up = {0.0f, 0.0f, 1.0f};
        float viaOrdinal[3] = {-1.0f, -1.0f, -1.0f};
        float viaName[3] = {-2.0f, -2.0f, -2.0f};
        ASSERT_TRUE(byOrdinal.nearest(cloud, &corner, &up, 0.5f, 0.05f, viaOrdinal));
        ASSERT_TRUE(byName.nearest(cloud, &corner, &up, 0.5f, 0.05f, viaName));
        EXPECT_EQ(viaOrdinal[0], 0.0f);
        EXPECT_EQ(viaOrdinal[1], 0.0f);
        EXPECT_EQ(viaOrdinal[2], 0.5f);
        EXPECT_EQ(std::memcmp(viaOrdinal, viaName, sizeof viaName), 0);

        // Nothing within reach: false and the buffer untouched
        const QZVec3 distant = {40.0f, 40.0f, 40.0f};
        EXPECT_FALSE(byName.nearest(cloud, &distant, &up, 0.5f, 1.0f, viaName));
        EXPECT_EQ(viaName[0], 0.0f);

        // A filtered lookup over several samples, through both tables
        const QZVec3 middle = {2.0f, 2.0f, 0.0f};
        byOrdinal.filtered(cloud, &middle, &up, 1.0f, 0.3f, 1.0f, viaOrdinal);
        byName.filtered(cloud, &middle, &up, 1.0f, 0.3f, 1.0f, viaName);
        EXPECT_EQ(std::memcmp(viaOrdinal, viaName, sizeof viaName), 0);
        EXPECT_NEAR(viaOrdinal[0], 0.5f, 0.05f);
        EXPECT_NEAR(viaOrdinal[1], 0.5f, 0.05f);

        byName.destroy(cloud);
    }

    // A failed load answers null through either table
    const std::string missing = examplePath("no-such-cloud.qzpc");
    EXPECT_EQ(byOrdinal.create(missing.c_str()), nullptr);
    EXPECT_EQ(byName.create(missing.c_str()), nullptr);
}

// A thread that parsed an XML cloud through the DLL outlives the host's hold on the DLL.
struct ParsingThread {
    CreateCloud create;
    DestroyCloud destroy;
    std::string path;
    bool loaded = false;
    HANDLE parsed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE mayExit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~ParsingThread() {
        CloseHandle(parsed);
        CloseHandle(mayExit);
    }
};

DWORD WINAPI parseThenWait(LPVOID parameter) {
    ParsingThread& self = *static_cast<ParsingThread*>(parameter);
    QZCloud* cloud = self.create(self.path.c_str());
    self.loaded = cloud != nullptr;
    self.destroy(cloud);
    SetEvent(self.parsed);
    WaitForSingleObject(self.mayExit, INFINITE);
    return 0;
}

// A file that libxml2 parses and rejects: no sample is ever made from it.
std::string writeBrokenXml() {
    char directory[MAX_PATH];
    char path[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, directory) || !GetTempFileNameA(directory, "qz", 0, path))
        return "";
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char text[] = "<cloud><header>";
    DWORD written = 0;
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
    const std::string xml = std::string(path) + ".xml";
    return MoveFileA(path, xml.c_str()) ? xml : "";
}

// A fresh folder under the temporary directory, removed with its files.
class ScratchFolder {
public:
    ScratchFolder() {
        char directory[MAX_PATH];
        char name[MAX_PATH];
        if (GetTempPathA(MAX_PATH, directory) && GetTempFileNameA(directory, "qzd", 0, name)) {
            DeleteFileA(name);
            if (CreateDirectoryA(name, nullptr)) path_ = name;
        }
    }
    ~ScratchFolder() {
        for (const std::string& file : files_)
            DeleteFileA(file.c_str());
        if (!path_.empty()) RemoveDirectoryA(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string file = path_ + "\\" + name;
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return "";
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        files_.push_back(file);
        return file;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

std::string readFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes.append(buffer, n);
        std::fclose(in);
    }
    return bytes;
}

// Little-endian UTF-16 with a byte order mark, from text that is ASCII apart from Latin-1
// bytes, which map to the code points of the same value.
std::string toUtf16(const std::string& latin1) {
    std::string bytes = "\xFF\xFE";
    for (unsigned char c : latin1) {
        bytes.push_back(static_cast<char>(c));
        bytes.push_back('\0');
    }
    return bytes;
}

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    const std::size_t end = text.find(to, start);
    if (start == std::string::npos || end == std::string::npos) return "";
    return text.substr(start, end + to.size() - start);
}

// The example cloud answers as itself: its corner sample holds (0, 0, 0.5).
void expectTheExampleCloud(const Functions& f, const std::string& path) {
    QZCloud* cloud = f.create(path.c_str());
    ASSERT_NE(cloud, nullptr) << path;
    EXPECT_EQ(f.valueSize(cloud), 3);
    const QZVec3 corner = {0.01f, 0.01f, 0.0f};
    const QZVec3 up = {0.0f, 0.0f, 1.0f};
    float values[3] = {-1.0f, -1.0f, -1.0f};
    EXPECT_TRUE(f.nearest(cloud, &corner, &up, 0.5f, 0.05f, values));
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 0.5f);
    f.destroy(cloud);
}

// The libxml2 inside the DLL has no iconv: Latin-1 and UTF-16 documents are read with its own
// decoders, and inclusions of local files are made.
TEST_F(DllLoadingTest, ReadsLatin1AndUtf16DocumentsAndLocalInclusions) {
    const Functions f = resolve(module, false);
    const std::string wave = readFile(examplePath("wave.xml"));
    const std::string declaration = "<?xml version=\"1.0\"?>";
    ASSERT_EQ(wave.compare(0, declaration.size(), declaration), 0);
    const std::string rest = wave.substr(declaration.size());
    // A comment with a character outside ASCII: e acute, one byte in Latin-1
    const std::string comment = "\n<!-- caf\xE9 -->";
    ScratchFolder folder;
    ASSERT_TRUE(folder.ok());

    expectTheExampleCloud(
        f, folder.write("latin1.xml",
                        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + comment + rest));
    expectTheExampleCloud(
        f, folder.write("utf16.xml",
                        toUtf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + comment + rest)));

    // The header and the body in files of their own, included by relative references
    ASSERT_FALSE(folder.write("header.xml", between(wave, "<header>", "</header>")).empty());
    ASSERT_FALSE(folder.write("body.xml", between(wave, "<body>", "</body>")).empty());
    expectTheExampleCloud(
        f, folder.write("included.xml",
                        "<?xml version=\"1.0\"?>\n"
                        "<pointcloud xmlns:xi=\"http://www.w3.org/2001/XInclude\">\n"
                        "<xi:include href=\"header.xml\"/>\n<xi:include href=\"body.xml\"/>\n"
                        "</pointcloud>\n"));
}

// libxml2 keeps the state of the first thread that uses it apart; every later thread gets a
// state block of its own, which must not outlive the DLL in a way that runs DLL code.
TEST_F(DllLoadingTest, UnloadsAfterAThreadThatParsedXmlAndLoadsAgain) {
    const Functions functions = resolve(module, false);
    const std::string broken = writeBrokenXml();
    ASSERT_FALSE(broken.empty());
    EXPECT_EQ(functions.create(broken.c_str()), nullptr);
    DeleteFileA(broken.c_str());

    ParsingThread state;
    state.create = functions.create;
    state.destroy = functions.destroy;
    state.path = examplePath("wave.xml");
    HANDLE thread = CreateThread(nullptr, 0, parseThenWait, &state, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(state.parsed, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(state.loaded);

    // The host lets go while the thread lives, then the thread ends; by then the DLL is gone
    // and nothing of it may run on the thread's behalf
    ASSERT_TRUE(FreeLibrary(module));
    module = nullptr;
    SetEvent(state.mayExit);
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    Sleep(300);
    EXPECT_EQ(GetModuleHandleA(kDllName), nullptr);

    // Loaded again, the DLL starts from scratch and loads both encodings
    module = LoadLibraryA(kDllName);
    ASSERT_NE(module, nullptr);
    const Functions again = resolve(module, true);
    for (const char* file : {"wave.xml", "wave.qzpc"}) {
        QZCloud* cloud = again.create(examplePath(file).c_str());
        ASSERT_NE(cloud, nullptr) << file;
        EXPECT_EQ(again.valueSize(cloud), 3);
        again.destroy(cloud);
    }
}

} // namespace
