#include "settings/config_file.h"
#include "tests/support/wav_fixture.h"
#if !defined(_WIN32)
#include "tests/support/posix/size_limit_child.h"
#endif

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The terminating zero belongs to the signature on disk, hence the + 1: 22 characters take 23
// bytes, so the record starts at offset 23.
Bytes Signature(const char* text = configSignature) {
    return Bytes(text, text + std::strlen(text) + 1);
}

// Lowest byte first whatever the host's byte order: 0x3DCCCCCD is appended as CD CC CC 3D.
void Append32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// Quality is passed as raw bits, not as a float, so that a test can place any pattern, even a NaN
// with a payload. A policy of -1 is passed as 0xFFFFFFFF.
Bytes ConfigBytes(uint32_t qualityBits, uint32_t policy, const char* signature = configSignature) {
    Bytes bytes = Signature(signature);
    Append32(bytes, qualityBits);
    Append32(bytes, policy);
    return bytes;
}

// Each test gets a data folder of its own, removed afterwards.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(_WIN32)
        const std::string made = fixture::MakeTempFolder();
        ASSERT_FALSE(made.empty());
        folder = fs::path(std::u8string(made.begin(), made.end()));
#else
        std::string pattern = (fs::temp_directory_path() / "vq-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
#endif
        savedDataFolder = dataFolder;
        dataFolder = folder.string();
    }
    void TearDown() override {
        dataFolder = savedDataFolder;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path ConfigPath() const { return folder / "config_main.bin"; }

    void WriteConfigFile(const Bytes& bytes) const {
        std::ofstream out(ConfigPath(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    // A file that cannot be opened reads as empty, so comparing it with an expected image fails
    // instead of throwing.
    Bytes ReadConfigFile() const {
        std::ifstream in(ConfigPath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The names in the data folder, so a test can see that no temporary file was left.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path folder;
    std::string savedDataFolder;
};

struct LoadCase {
    const char* name;
    std::optional<Bytes> file;  // nullopt: no file at all
    bool loaded;
    uint32_t qualityBits;
    int32_t policy;
};

// The bits of 0.1f, the quality that a failed load or a reset must give.
constexpr uint32_t DefaultQualityBits = 0x3DCCCCCD;

Bytes WithTail(Bytes bytes, const Bytes& tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

Bytes Truncated(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes WithByte(Bytes bytes, size_t offset, unsigned char value) {
    bytes[offset] = value;
    return bytes;
}

const uint32_t Quality045 = std::bit_cast<uint32_t>(0.45f);

// A load succeeds when the 23 signature bytes match exactly and at least 8 more follow. Bytes
// after the 31st are ignored, and neither quality nor policy is checked for range. In the failing
// cases both fields must come back as defaults, never a mixture.
TEST_F(SettingsFileTest, LoadTakesWholeValidFilesAndDefaultsEverythingElse) {
    const LoadCase cases[] = {
        {"missing", std::nullopt, false, DefaultQualityBits, Overwrite},
        {"empty", Bytes{}, false, DefaultQualityBits, Overwrite},
        {"short signature", Truncated(Signature(), 10), false, DefaultQualityBits, Overwrite},
        {"signature only", Signature(), false, DefaultQualityBits, Overwrite},
        // The first four record bytes arrived; they must not survive into the record.
        {"30 bytes", Truncated(ConfigBytes(0x3F333333, Ask), 30), false, DefaultQualityBits,
         Overwrite},
        {"foreign", ConfigBytes(0x3F333333, Ask, "Elsewhere-settings-v10"), false,
         DefaultQualityBits, Overwrite},
        {"letter case", ConfigBytes(0x3F333333, Ask, "velmorandquist20080322"), false,
         DefaultQualityBits, Overwrite},
        {"no terminating zero", WithByte(ConfigBytes(0x3F333333, Ask), 22, '!'), false,
         DefaultQualityBits, Overwrite},
        {"quality 0.45, Skip", ConfigBytes(Quality045, Skip), true, Quality045, Skip},
        {"40 bytes", WithTail(ConfigBytes(0x3F333333, Ask), Bytes(9, 0xEE)), true, 0x3F333333,
         Ask},
        {"policy 7", ConfigBytes(0x3F000000, 7), true, 0x3F000000, 7},
        {"policy -1", ConfigBytes(0x3F800000, 0xFFFFFFFF), true, 0x3F800000, -1},
        // Read bit for bit, even a NaN with a payload.
        {"quality NaN", ConfigBytes(0x7FC00123, Overwrite), true, 0x7FC00123, Overwrite},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Without this, a case with no file would read the one written by the case before it.
        fs::remove(ConfigPath(), ignored);
        if (c.file) {
            WriteConfigFile(*c.file);
        }
        // Neither value is a default, so a failed load that left the record untouched would be
        // noticed.
        ConfigMain config = {0.9f, Ask};
        EXPECT_EQ(LoadConfigMain(config), c.loaded);
        // Compared as bits because a NaN is not equal to itself as a float.
        EXPECT_EQ(std::bit_cast<uint32_t>(config.quality), c.qualityBits);
        EXPECT_EQ(config.existingOggPolicy, c.policy);
    }
}

TEST_F(SettingsFileTest, SavedDefaultsAreTheThirtyOneBytes) {
    ConfigMain config = {0.9f, Ask};
    ResetConfigMain(config);
    ASSERT_TRUE(SaveConfigMain(config));

    Bytes expected = Signature();
    // 0.1f in little-endian order, then Overwrite as a 32-bit zero; with the 23 signature bytes
    // that makes 31.
    for (unsigned char b : {0xCD, 0xCC, 0xCC, 0x3D, 0x00, 0x00, 0x00, 0x00}) {
        expected.push_back(b);
    }
    ASSERT_EQ(expected.size(), 31u);
    EXPECT_EQ(ReadConfigFile(), expected);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config_main.bin"});
}

TEST_F(SettingsFileTest, SaveReplacesThePreviousSettings) {
    ASSERT_TRUE(SaveConfigMain({0.45f, Skip}));
    ASSERT_TRUE(SaveConfigMain({QualityTable[6].value, Ask}));

    EXPECT_EQ(ReadConfigFile(), ConfigBytes(0x3F333333, Ask));
    ConfigMain config = {};
    EXPECT_TRUE(LoadConfigMain(config));
    EXPECT_EQ(std::bit_cast<uint32_t>(config.quality), 0x3F333333u);
    EXPECT_EQ(config.existingOggPolicy, Ask);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config_main.bin"});
}

// Per-process file size limits are Linux's: Windows has none to make a write fail.
#if !defined(_WIN32)
// Limits the size of every file the process writes, so that writes fail as on a full disk
// (also for root, whom permissions would not stop).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool applied = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(SettingsFileTest, FailedSaveKeepsThePreviousFile) {
    ASSERT_TRUE(SaveConfigMain({0.45f, Skip}));
    const Bytes before = ReadConfigFile();

    bool saved = true;
    {
        // The write is buffered, so it fails only when flushed: the save must notice it.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.applied);
        saved = SaveConfigMain({QualityTable[8].value, Ask});
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadConfigFile(), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config_main.bin"});

    ConfigMain config = {};
    EXPECT_TRUE(LoadConfigMain(config));
    EXPECT_EQ(std::bit_cast<uint32_t>(config.quality), Quality045);
    EXPECT_EQ(config.existingOggPolicy, Skip);
}

#endif

TEST_F(SettingsFileTest, SaveFailsWithoutAPlaceForTheFile) {
    // The target name is taken by a folder: the replacement fails and leaves nothing behind.
    fs::create_directory(ConfigPath());
    fs::create_directory(ConfigPath() / "inside");
    EXPECT_FALSE(SaveConfigMain({0.5f, Skip}));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config_main.bin"});
    EXPECT_TRUE(fs::is_directory(ConfigPath()));

    // A data folder that was never created: nothing is made.
    dataFolder = (folder / "missing").string();
    EXPECT_FALSE(SaveConfigMain({0.5f, Skip}));
    EXPECT_FALSE(fs::exists(folder / "missing"));

    // No data folder at all (the executable's folder was unknown): never the current folder.
    dataFolder.clear();
    EXPECT_FALSE(SaveConfigMain({0.5f, Skip}));
    ConfigMain config = {0.9f, Ask};
    EXPECT_FALSE(LoadConfigMain(config));
    EXPECT_EQ(std::bit_cast<uint32_t>(config.quality), DefaultQualityBits);
    EXPECT_EQ(config.existingOggPolicy, Overwrite);
}

// Held at a file size limit, then killed: Linux's limit and signals.
#if !defined(_WIN32)
TEST_F(SettingsFileTest, KilledSaveLeavesThePreviousFileAndNothingElse) {
    ASSERT_TRUE(SaveConfigMain({0.45f, Skip}));
    const Bytes before = ReadConfigFile();
    // Held at the limit in the middle of the save, then killed.
    const pid_t child = fixture::StartChildHeldAtSizeLimit(
        16, [] { SaveConfigMain({QualityTable[8].value, Ask}); });
    ASSERT_GT(child, 0) << "the save ended before it reached the limit";
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(ReadConfigFile(), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config_main.bin"});
}

#endif

}  // namespace
