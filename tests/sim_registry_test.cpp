// The folder where running simulators list their ports: a predictable name in a shared /tmp,
// so whatever stands there must be checked before it is used.

#include "serial_lib/sim/port_catalog.h"
#include "serial_lib/sim/sim_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace lora;
namespace fs = std::filesystem;

namespace {

// XDG_RUNTIME_DIR pointed at a private scratch folder for the life of the object
class RuntimeDir {
public:
    RuntimeDir() : root_(fs::temp_directory_path() / ("lora_reg_" + std::to_string(::getpid())))
    {
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_ = old;
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    ~RuntimeDir()
    {
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }
    fs::path folder() const { return root_ / "lora-uart-sim"; }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
    std::optional<std::string> old_;
};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::vector<PublishedPort> PORTS = {{"/dev/pts/91", "LoRa 模擬器 A"}, {"/dev/pts/92", "LoRa 模擬器 B"}};

}  // namespace

TEST(SimRegistry, PublishesAndListsItsOwnPorts)
{
    RuntimeDir rt;
    ASSERT_NO_THROW(publish_sim_ports(PORTS));
    const struct stat st = [&] {
        struct stat s {};
        ::lstat(rt.folder().c_str(), &s);
        return s;
    }();
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto listed = published_sim_ports();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "/dev/pts/91");
    EXPECT_EQ(listed[1].description, "LoRa 模擬器 B");
    unpublish_sim_ports();
    EXPECT_TRUE(published_sim_ports().empty());
}

TEST(SimRegistry, AnUntrustworthyFolderIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(const RuntimeDir&)> plant;
    } cases[] = {
        {"a link to another folder",
         [](const RuntimeDir& rt) {
             fs::create_directories(rt.root() / "elsewhere");
             fs::create_directory_symlink(rt.root() / "elsewhere", rt.folder());
         }},
        {"group and others may enter",
         [](const RuntimeDir& rt) {
             fs::create_directories(rt.folder());
             ::chmod(rt.folder().c_str(), 0777);
         }},
        {"a file, not a folder", [](const RuntimeDir& rt) { std::ofstream(rt.folder()) << "x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeDir rt;
        c.plant(rt);
        try {
            sim_registry_dir();
            ADD_FAILURE() << "the folder was taken";
        } catch (const LinkLibraryError& e) {
            EXPECT_EQ(e.kind(), LinkFault::not_trusted);
            EXPECT_EQ(e.place(), FaultPlace::folder);
            EXPECT_EQ(e.where(), rt.folder().string());
            EXPECT_FALSE(e.system_text().empty());
            EXPECT_EQ(std::string(e.what()), e.where() + ": " + e.system_text());
        }
        EXPECT_THROW(publish_sim_ports(PORTS), LinkLibraryError);
        EXPECT_TRUE(published_sim_ports().empty());
        // nothing was written through the link
        if (fs::exists(rt.root() / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(rt.root() / "elsewhere"));
        }
    }
}

TEST(SimRegistry, PlantedLinksAndFifosAreNeitherFollowedNorRead)
{
    RuntimeDir rt;
    ASSERT_NO_THROW(sim_registry_dir());
    const fs::path victim = rt.root() / "victim.txt";
    std::ofstream(victim) << "keep me";
    const std::string own = std::to_string(::getpid()) + ".ports";
    // our temporary file's name, planted as a link to the victim
    fs::create_symlink(victim, rt.folder() / (own + ".tmp"));
    // a FIFO named like the ports file of a live process (pid 1): opening it plainly would hang
    ASSERT_EQ(::mkfifo((rt.folder() / "1.ports").c_str(), 0600), 0);
    // a link named like a live process's ports file
    fs::create_symlink(victim, rt.folder() / (std::to_string(::getppid()) + ".ports"));

    ASSERT_NO_THROW(publish_sim_ports(PORTS));
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(rt.folder() / own)));

    const auto listed = published_sim_ports();  // must return, without the planted entries
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "/dev/pts/91");
    EXPECT_EQ(slurp(victim), "keep me");
    unpublish_sim_ports();
}

// What the port lists offer: adapters first, then the platform's other ports, then a simulator's
// ports (named as it announced them) after the platform's; a pseudo-terminal only when a simulator
// announced it.
TEST(PortCatalog, AdaptersFirstAndOnlyAnnouncedTerminals)
{
    auto port = [](std::string name, std::optional<std::uint16_t> vid = std::nullopt) {
        return PortInfo{std::move(name), "", "", "", vid, std::nullopt, std::nullopt};
    };
    const std::vector<PortInfo> platform = {port("/dev/ttyS0"), port("/dev/pts/3"), port("/dev/ttyUSB0", 0x0403),
                                            port("/dev/pts/7"), port("/dev/ttyACM1"), port("COM1"),
                                            port("COM7", 0x10c4)};
    const std::vector<PublishedPort> published = {{"/dev/pts/7", "LoRa 模擬器 A"}, {"/dev/pts/9", "LoRa 模擬器 B"}};
    std::vector<std::string> names, descriptions;
    for (const PortInfo& p : catalog_ports(platform, published)) {
        names.push_back(p.name);
        descriptions.push_back(p.description);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM1", "COM7", "/dev/ttyS0", "COM1",
                                               "/dev/pts/7", "/dev/pts/9"}));
    EXPECT_EQ(descriptions[5], "LoRa 模擬器 A");
}
