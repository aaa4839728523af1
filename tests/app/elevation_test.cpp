// The start-up's word on administrator rights: when it speaks, what it offers, the restart's
// command line (never run here), and the program's command line that a restart comes back
// with.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_line.h"
#include "app/elevation.h"
#include "app/wipe_app.h"
#include "case_name.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/qt/scripted_responder.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using elevation::Offer;

struct DecideCase {
    const char* name;
    elevation::Facts facts;
    Offer offer;
};

const QString kPkexec = QStringLiteral("/usr/bin/pkexec");

const DecideCase kDecideCases[] = {
    {.name = "AdministratorIsNotAsked",
     .facts = {.admin = true, .disks = 3, .deniedDisks = 3, .restarted = false, .pkexec = kPkexec},
     .offer = Offer::None},
    {.name = "EveryDiskDeniedOffersTheRestart",
     .facts = {.admin = false, .disks = 3, .deniedDisks = 3, .restarted = false, .pkexec = kPkexec},
     .offer = Offer::Restart},
    {.name = "AUserWhoMayOpenSomeDiskIsNotAsked",  // the disk group, a udev rule
     .facts = {.admin = false, .disks = 3, .deniedDisks = 2, .restarted = false, .pkexec = kPkexec},
     .offer = Offer::None},
    {.name = "NoDisksNothingToSay",
     .facts = {.admin = false, .pkexec = kPkexec},
     .offer = Offer::None},
    {.name = "WithoutPkexecOnlyTells",
     .facts = {.disks = 2, .deniedDisks = 2, .restarted = false, .pkexec = QString()},
     .offer = Offer::Tell},
    {.name = "TheRestartDoesNotRestartAgain",
     .facts = {.admin = false, .disks = 2, .deniedDisks = 2, .restarted = true, .pkexec = kPkexec},
     .offer = Offer::Tell},
};

class ElevationDecision : public ::testing::TestWithParam<DecideCase> {};

TEST_P(ElevationDecision, Decides) {
    EXPECT_EQ(elevation::Decide(GetParam().facts), GetParam().offer);
}

INSTANTIATE_TEST_SUITE_P(Table, ElevationDecision, ::testing::ValuesIn(kDecideCases),
                         zeltest::CaseName());

TEST(Elevation, RestartCarriesTheDisplayAndTheArguments) {
    const std::map<std::string, QString> env = {
        {"DISPLAY", QStringLiteral(":1")},
        {"XAUTHORITY", QStringLiteral("/run/user/1000/.mutter-Xwaylandauth.X1")},
        {"WAYLAND_DISPLAY", QStringLiteral("wayland-0")},
        {"XDG_RUNTIME_DIR", QStringLiteral("/run/user/1000")},
        {"HOME", QStringLiteral("/home/user")},  // not carried
    };
    const auto lookup = [&](const char* name) -> std::optional<QString> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    EXPECT_EQ(elevation::RestartCommand(kPkexec, QStringLiteral("/usr/bin/ZEL_Quillane"),
                                        {QStringLiteral("/dev/simsdb")}, lookup),
              (QStringList{
                  kPkexec, QStringLiteral("/usr/bin/ZEL_Quillane"), QStringLiteral("--session-env"),
                  QStringLiteral("DISPLAY=:1"), QStringLiteral("--session-env"),
                  QStringLiteral("XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.X1"),
                  QStringLiteral("--session-env"), QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                  QStringLiteral("--session-env"), QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000"),
                  QStringLiteral("/dev/simsdb")}));
    // Unset variables are left out.
    const auto none = [](const char*) -> std::optional<QString> { return std::nullopt; };
    EXPECT_EQ(elevation::RestartCommand(kPkexec, QStringLiteral("/opt/z/ZEL_Quillane"), {}, none),
              (QStringList{kPkexec, QStringLiteral("/opt/z/ZEL_Quillane")}));
}

TEST(Elevation, GatheringOpensNoDiskOfAnAdministratorAndCountsDeniedOnes) {
    sim::SimMachine machine;
    sys::ScopedPlatform guard(machine);
    sim::SimDisk a = machine.AddDisk(u"/dev/simsda").OpenFails(sys::ERROR_ACCESS_DENIED);
    sim::SimDisk b = machine.AddDisk(u"/dev/simsdb").OpenFails(sys::ERROR_SHARING_VIOLATION);
    machine.AddDisk(u"/dev/simsdc");

    const elevation::Facts admin = elevation::Gather(true, false, kPkexec);
    EXPECT_TRUE(admin.admin);
    EXPECT_EQ(admin.disks, 0);  // not even walked
    const elevation::Facts user = elevation::Gather(false, false, kPkexec);
    EXPECT_EQ(user.disks, 3);
    EXPECT_EQ(user.deniedDisks, 1);           // in use is no question of rights
    EXPECT_EQ(machine.OpenHandleCount(), 0);  // each probe closed again
    EXPECT_EQ(elevation::Decide(user), Offer::None);
    machine.Disk(1).OpenFails(sys::ERROR_ACCESS_DENIED);
    machine.Disk(2).OpenFails(sys::ERROR_ACCESS_DENIED);
    EXPECT_EQ(elevation::Decide(elevation::Gather(false, false, kPkexec)), Offer::Restart);
    EXPECT_EQ(a.WriteCount() + b.WriteCount(), 0u);
}

TEST(Elevation, MessagesSayWhyAndOfferOrTell) {
    const QString restart = elevation::Message(Offer::Restart);
    const QString tell = elevation::Message(Offer::Tell);
    EXPECT_TRUE(restart.startsWith(QStringLiteral(
        "Reading and erasing disks needs administrator rights, and ZEL Quillane runs without "
        "them")));
    EXPECT_TRUE(
        restart.endsWith(QStringLiteral("You will be asked for the administrator's "
                                        "password.")));
#ifdef _WIN32
    EXPECT_TRUE(tell.contains(QStringLiteral("\"Run as administrator\"")));
#else
    EXPECT_TRUE(tell.contains(QStringLiteral("\"pkexec ZEL_Quillane\"")));
#endif
    EXPECT_TRUE(elevation::Message(Offer::None).isEmpty());
}

// --- the command line ----------------------------------------------------------------------

struct LineCase {
    const char* name;
    QStringList arguments;
    QString disk;
    bool help;
    QString error;
};

const LineCase kLineCases[] = {
    {.name = "Nothing", .arguments = {}, .disk = {}, .help = false, .error = {}},
    {.name = "ADisk",
     .arguments = {QStringLiteral("/dev/simsdb")},
     .disk = QStringLiteral("/dev/simsdb"),
     .help = false,
     .error = {}},
    {.name = "Help",
     .arguments = {QStringLiteral("--help")},
     .disk = {},
     .help = true,
     .error = {}},
    {.name = "TwoDisks",
     .arguments = {QStringLiteral("/dev/simsdb"), QStringLiteral("/dev/simsdc")},
     .disk = QStringLiteral("/dev/simsdb"),
     .help = false,
     .error = QStringLiteral("only one disk can be given")},
    {.name = "UnknownOption",
     .arguments = {QStringLiteral("--erase-all")},
     .disk = {},
     .help = false,
     .error = QStringLiteral("unknown option '--erase-all'")},
    {.name = "DiskAfterDashes",
     .arguments = {QStringLiteral("--"), QStringLiteral("-odd-name")},
     .disk = QStringLiteral("-odd-name"),
     .help = false,
     .error = {}},
};

class CommandLineParse : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParse, Reads) {
    const CommandLine line = ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(line.error, GetParam().error);
    if (GetParam().error.isEmpty()) {
        EXPECT_EQ(line.disk, GetParam().disk);
        EXPECT_EQ(line.help, GetParam().help);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineParse, ::testing::ValuesIn(kLineCases),
                         zeltest::CaseName());

TEST(CommandLine, SessionEnvironmentIsTakenOutAndSetOnlyForTheDisplay) {
    std::vector<std::string> words = {"ZEL_Quillane",  "--session-env", "WAYLAND_DISPLAY=wl-test",
                                      "/dev/simloop7", "--session-env", "XDG_RUNTIME_DIR=/run/t"};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    QString error;
    ASSERT_TRUE(ApplySessionEnvironment(argc, argv.data(), &error)) << error.toStdString();
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "/dev/simloop7");
    EXPECT_EQ(argv[2], nullptr);
    EXPECT_EQ(qgetenv("WAYLAND_DISPLAY"), QByteArray("wl-test"));
    EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/t"));
    qunsetenv("WAYLAND_DISPLAY");
    if (runtimeDir.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeDir);

    // Nothing else can be set that way.
    std::vector<std::string> bad = {"ZEL_Quillane", "--session-env", "LD_PRELOAD=/tmp/x.so"};
    std::vector<char*> badv;
    for (std::string& w : bad)
        badv.push_back(w.data());
    badv.push_back(nullptr);
    int badc = 3;
    EXPECT_FALSE(ApplySessionEnvironment(badc, badv.data(), &error));
    EXPECT_EQ(badc, 3);
    EXPECT_TRUE(qgetenv("LD_PRELOAD").isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("LD_PRELOAD")));
}

}  // namespace

namespace {

// The start-up itself, on a machine whose every disk refuses this user: one message, and Yes
// starts pkexec with the program and its display (here recorded, never run).
class StartUpRights : public ::testing::Test {
  protected:
    void SetUp() override {
        app = dynamic_cast<CWipeApp*>(QCoreApplication::instance());
        ASSERT_TRUE(app);
        saved = {app->m_isAdmin, app->m_startDetached, app->m_findPkexec};
        app->m_isAdmin = [this] { return admin; };
        app->m_findPkexec = [this] { return pkexec; };
        app->m_startDetached = [this](const QString& program, const QStringList& arguments) {
            started.push_back(QStringList{program} + arguments);
            return startWorks;
        };
        machine.AddDisk(u"/dev/simsda").OpenFails(sys::ERROR_ACCESS_DENIED);
        machine.AddDisk(u"/dev/simsdb").OpenFails(sys::ERROR_ACCESS_DENIED);
    }
    void TearDown() override {
        if (!app)
            return;
        app->m_isAdmin = std::get<0>(saved);
        app->m_startDetached = std::get<1>(saved);
        app->m_findPkexec = std::get<2>(saved);
    }

    CWipeApp* app = nullptr;
    std::tuple<std::function<bool()>, std::function<bool(const QString&, const QStringList&)>,
               std::function<QString()>>
        saved;
    bool admin = false;
    QString pkexec = kPkexec;
    bool startWorks = true;
    std::vector<QStringList> started;
    sim::SimMachine machine;
    sys::ScopedPlatform guard{machine};
    sys::qt::ScopedResponder responder;
};

TEST_F(StartUpRights, YesRestartsThroughPkexecAndThisProcessEnds) {
    responder->Answer(sys::IDYES);
    EXPECT_FALSE(app->CheckRights());
    ASSERT_EQ(responder->Count(), 1u);
    EXPECT_EQ(QString::fromStdU16String(responder->Texts()[0]), elevation::Message(Offer::Restart));
    EXPECT_EQ(responder->Boxes()[0].type, sys::MB_YESNO | sys::MB_ICONQUESTION);
    ASSERT_EQ(started.size(), 1u);
    ASSERT_GE(started[0].size(), 2);
    EXPECT_EQ(started[0][0], kPkexec);
    EXPECT_EQ(started[0][1], QCoreApplication::applicationFilePath());
    EXPECT_EQ(machine.OpenHandleCount(), 0);
}

TEST_F(StartUpRights, NoGoesOnWithoutRights) {
    responder->Answer(sys::IDNO);
    EXPECT_TRUE(app->CheckRights());
    EXPECT_TRUE(started.empty());
}

TEST_F(StartUpRights, AFailedPkexecIsToldAndTheProgramGoesOn) {
    startWorks = false;
    responder->Answer(sys::IDYES);
    EXPECT_TRUE(app->CheckRights());
    EXPECT_EQ(responder->Texts().back(), u"pkexec could not be started.");
}

TEST_F(StartUpRights, WithoutPkexecItOnlyTells) {
    pkexec.clear();
    EXPECT_TRUE(app->CheckRights());
    ASSERT_EQ(responder->Count(), 1u);
    EXPECT_EQ(responder->Boxes()[0].type, sys::MB_OK | sys::MB_ICONEXCLAMATION);
    EXPECT_TRUE(started.empty());
}

TEST_F(StartUpRights, AnAdministratorIsNotAskedAndNoDiskIsOpened) {
    admin = true;
    EXPECT_TRUE(app->CheckRights());
    EXPECT_EQ(responder->Count(), 0u);
    EXPECT_EQ(machine.Disk(0).OpenHandles(), 0);
}

}  // namespace
