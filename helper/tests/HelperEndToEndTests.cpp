// The real QuillfernHelper, started in its standalone mode on a temporary socket, hosts file,
// backups folder and stand-in tools, driven by the application's HelperClient.
#include "HelperTestSupport.hpp"

#include <set>

TEST_F(HelperEndToEnd, AWriteLandsWithABackupCopyAndMode0644) {
    startHelper();
    HelperClient client;
    EXPECT_EQ(outcomeOf([&] { client.write(updated); }), "ok");

    EXPECT_EQ(readText(hosts), updated);
    struct stat info {};
    ASSERT_EQ(stat(hosts.c_str(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits of st_mode, so the comparison is against exactly rw-r--r-- with nothing extra
    // set.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // Exactly one backup exists, and it holds the text from before the write.
    EXPECT_EQ(backupTexts(), std::vector<std::string>{original});
    EXPECT_EQ(toolCalls(), bothFlushed);
    // rfind with position 0 can only match at the start, so this is a starts-with test: no entry
    // in the folder may be a temporary file left behind by the replace.
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".hosts.quillfern-", 0), std::string::npos);
    }
}

TEST_F(HelperEndToEnd, TheHelperServesTheSocketSystemdPasses) {
    // The test creates the listening socket itself and the helper only inherits it, so a
    // successful call below shows the helper used the passed socket rather than binding its own.
    int listening = xpc::listenOn(socket);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 is the first one systemd's socket passing hands over, and LISTEN_FDS=1 below
    // says it is the only one.
    posix_spawn_file_actions_adddup2(&actions, listening, 3);
    // The shell names its own pid, which the helper keeps across exec, as systemd would.
    std::string script = "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\"";
    std::vector<std::string> storage{"/bin/sh",    "-c",           script,      helperExecutable.string(),
                                     "--hosts",    hosts.string(), "--backups", backups.string(),
                                     "--tool-dir", tools.string()};
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The child is started through sh so that $$ in the script is the child's own pid, which exec
    // keeps. environ passes the test's environment on unchanged.
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child now holds the socket as descriptor 3, so the parent's copy can be closed while the
    // socket keeps listening.
    close(listening);

    EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }), "ok");
    EXPECT_EQ(readText(hosts), updated);
    // This process was started outside the fixture's helper handle, so the test kills it and reaps
    // it with waitpid itself.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Whoever may change the socket's folder could swap the socket for a link; started by hand with
// such a folder, the daemon says so and ends.
TEST_F(HelperEndToEnd, TheHelperWontListenInAFolderOthersMayChange) {
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    // 01777 lets anyone write in the folder, with the sticky bit set. The helper refuses even so.
    chmod(shared.c_str(), 01777);
    socket = shared / "s";
    Process daemon(helperExecutable, options(), journalFile);
    // The daemon must end by itself with status 1 within ten seconds, rather than serve.
    EXPECT_EQ(daemon.exitStatus(10s), 1);
    // symlink_status also finds a dangling link or a leftover socket file, so nothing at all may
    // have been created at the path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    EXPECT_EQ(journalLines(), std::vector<std::string>{"QuillfernHelper: can't listen: " + socket.string() +
                                                       ": others may write in " + shared.string() +
                                                       ": Operation not permitted"});
}

TEST_F(HelperEndToEnd, AnUnsafeTextIsRefusedWithTheChecksMessage) {
    startHelper();
    // The text has no loopback localhost line, so the helper's check rejects it. The hosts file,
    // backups and tool calls stay untouched below, which shows the check runs before any of them.
    EXPECT_EQ(outcomeOf([] { HelperClient().write("10.0.0.5 build.local\n"); }),
              "error: The hosts text has no \u201C127.0.0.1 localhost\u201D line.");
    EXPECT_EQ(readText(hosts), original);
    EXPECT_TRUE(backupTexts().empty());
    EXPECT_EQ(toolCalls(), "");
}

TEST_F(HelperEndToEnd, TheUnchangedTextOnlyFlushes) {
    startHelper();
    // The text already in place is sent again. It yields "ok" without a backup, but both tools
    // still run, so an unchanged text skips the replace and not the flush.
    EXPECT_EQ(outcomeOf([] { HelperClient().write(original); }), "ok");
    EXPECT_EQ(readText(hosts), original);
    EXPECT_TRUE(backupTexts().empty());
    EXPECT_EQ(toolCalls(), bothFlushed);
}

TEST_F(HelperEndToEnd, FlushRepliesComeBackAndFailuresCarryTheirText) {
    startHelper();
    HelperClient client;
    EXPECT_EQ(outcomeOf([&] { client.flush(); }), "ok");
    EXPECT_EQ(toolCalls(), bothFlushed);

    setToolStatus("dscacheutil", 1);
    EXPECT_EQ(outcomeOf([&] { client.flush(); }), "error: DNS flush: dscacheutil exited 1");
    // A failed flush after the replace: the text is in place and the flush's message comes back.
    EXPECT_EQ(outcomeOf([&] { client.write(updated); }), "error: DNS flush: dscacheutil exited 1");
    // The failed flush does not undo the replace: the new text stays in the hosts file even though
    // the call reports an error.
    EXPECT_EQ(readText(hosts), updated);
}

TEST_F(HelperEndToEnd, TwoConcurrentWritesBothComplete) {
    startHelper();
    const std::string first = original + "10.0.0.1 one.local\n";
    const std::string second = original + "10.0.0.2 two.local\n";
    std::string firstOutcome, secondOutcome;
    // Each thread uses its own client and so its own connection, which lets the two writes reach
    // the helper at the same time.
    std::thread a([&] { firstOutcome = outcomeOf([&] { HelperClient().write(first); }); });
    std::thread b([&] { secondOutcome = outcomeOf([&] { HelperClient().write(second); }); });
    a.join();
    b.join();
    EXPECT_EQ(firstOutcome, "ok");
    EXPECT_EQ(secondOutcome, "ok");
    const std::string last = readText(hosts);
    // The final text must equal one of the two writes whole. The stream output prints it if it
    // does not.
    EXPECT_TRUE(last == first || last == second) << last;
    // Two backups mean each write saved the text it replaced.
    EXPECT_EQ(backupTexts().size(), 2u);
}

TEST_F(HelperEndToEnd, OnlyTheSignedApplicationIsServed) {
    startHelper();
    writeText(folder / "new-hosts", updated);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::string outcome;
    };
    // Each case alters a fresh copy of the same test client in one way. Every refused case gets
    // the same text a client gets when no helper answers, so a refusal looks just like an absent
    // helper.
    const std::vector<Case> cases{
        {"unsigned", [](const fs::path&) {}, "error: " + notAnswering},
        {"another identifier", [](const fs::path& p) { sign(p, "com.vandrel.Other"); },
         "error: " + notAnswering},
        {"another team", [](const fs::path& p) { sign(p, "com.vandrel.Quillfern", "ZZZZZZZZZZ"); },
         "error: " + notAnswering},
        {"record others may write",
         [](const fs::path& p) {
             sign(p, "com.vandrel.Quillfern");
             // 0666 leaves the signing record writable by anyone.
             chmod(codesign::recordPath(p).c_str(), 0666);
         },
         "error: " + notAnswering},
        {"record linked to a genuine one",
         [](const fs::path& p) {
             auto genuine = copyInto(p, p.parent_path() / "genuine");
             sign(genuine, "com.vandrel.Quillfern");
             // The copy's record is replaced by a link to the record of a genuinely signed copy,
             // and the helper must not accept it.
             fs::create_symlink(codesign::recordPath(genuine), codesign::recordPath(p));
         },
         "error: " + notAnswering},
        {"record in a folder others may write",
         [](const fs::path& p) {
             sign(p, "com.vandrel.Quillfern");
             // 0777 makes the folder holding the client and its record writable by anyone.
             chmod(p.parent_path().c_str(), 0777);
         },
         "error: " + notAnswering},
        {"changed after signing",
         [](const fs::path& p) {
             sign(p, "com.vandrel.Quillfern");
             // Appending bytes after signing changes the executable, so it no longer matches its
             // record.
             std::ofstream(p, std::ios::app) << "tail";
         },
         "error: " + notAnswering},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder under clients, named after the case.
        auto client = copyInto(testClient, folder / "clients" / c.name);
        c.prepare(client);
        // The client runs as a separate process with the command "write" and the path of the new
        // text. Its standard output, a newline included, is compared with the expected outcome.
        CommandResult result = SystemRunner().run(client, {"write", (folder / "new-hosts").string()});
        EXPECT_EQ(result.output, c.outcome + "\n") << c.name;
    }
    // None of the refused clients changed the hosts file or made a backup.
    EXPECT_EQ(readText(hosts), original);
    EXPECT_TRUE(backupTexts().empty());

    // The same program signed as the application is served.
    auto signedClient = copyInto(testClient, folder / "clients" / "signed");
    sign(signedClient, "com.vandrel.Quillfern");
    // The same program signed with the expected identifier is served, so each failure above comes
    // from its alteration alone.
    EXPECT_EQ(SystemRunner().run(signedClient, {"write", (folder / "new-hosts").string()}).output, "ok\n");
    EXPECT_EQ(readText(hosts), updated);
}

TEST_F(HelperEndToEnd, AHelperWithoutAValidSignatureIsNotTrusted) {
    // The check also runs the other way. The client refuses a helper copy that is unsigned or
    // signed by another team, and reports it the same way as no helper.
    for (const char* variant : {"unsigned", "another team"}) {
        auto copy = copyInto(helperExecutable, folder / "helpers" / variant);
        if (std::string(variant) == "another team") sign(copy, "com.vandrel.Quillfern.helper", "ZZZZZZZZZZ");
        startHelper(copy);
        EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }), "error: " + notAnswering) << variant;
        // The helper is stopped before the next variant starts on the same socket.
        helper.reset();
    }
    EXPECT_EQ(readText(hosts), original);
    EXPECT_TRUE(backupTexts().empty());
}

TEST_F(HelperEndToEnd, NothingListeningGivesTheInvalidationText) {
    // At this point no socket file exists at the path at all.
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "error: " + notAnswering);

    // A socket file that nobody listens on any more.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    // Binding without listen leaves a socket file that refuses connections, and the client reports
    // it just like a missing socket.
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "error: " + notAnswering);
    close(stale);
}

TEST_F(HelperEndToEnd, AHelperThatHangsUpMidCallGivesTheReason) {
    // A stand-in helper inside this (signed) test process: it accepts, reads the request and hangs up.
    int listening = xpc::listenOn(socket);
    std::thread server([&] {
        int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        // The hello goes out first, as a helper sends it, so the client proceeds to send its
        // request.
        std::string hello = xpc::encode(helperHello);
        send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        xpc::FrameReader reader;
        std::string payload;
        // Input is read until one whole frame has arrived. End of input or an error ends the loop
        // early.
        while (reader.next(payload) != xpc::FrameReader::Status::frame) {
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        // Closing without a reply is what produces the client's "closed before a reply came" text.
        close(fd);
    });
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }),
              "error: Couldn't reach Quillfern Helper: The connection was closed before a reply came.");
    server.join();
    close(listening);
}

TEST_F(HelperEndToEnd, AnEmptyReplyTextIsAFailure) {
    // Each method of this exported object replies with an empty text.
    class EmptyReplies : public QuillfernHelperProtocol {
    public:
        void versionWithReply(VersionReply reply) override { reply(""); }
        void writeHosts(const std::string&, Reply reply) override { reply(std::string()); }
        void flushDNSWithReply(Reply reply) override { reply(std::string()); }
    };
    xpc::Listener listener(xpc::listenOn(socket));
    // The listener applies the same client requirement as the real helper, which the signed test
    // process meets.
    listener.setConnectionRequirement(HelperInfo::clientRequirement());
    listener.setDelegate([](xpc::ExportedConnection& connection) {
        connection.setExportedObject(std::make_shared<EmptyReplies>());
        connection.resume();
        return true;
    });
    listener.resume();
    // An empty reply text is reported as an error with nothing after "error: ", never as "ok".
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "error: ");
    EXPECT_EQ(outcomeOf([] { HelperClient().write(updated); }), "error: ");
}

TEST_F(HelperEndToEnd, TheHelperExitsWhenIdleAndStaysWhileRequestsCome) {
    // Limits with room for a busy machine, where the first peer check (hashing the client) is slow.
    startHelper(helperExecutable, {"--idle-limit", "3", "--idle-interval", "0.25"});
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok");
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(helper->running()) << "exited while requests kept coming";
    }
    // The clock restarts when the last request begins, so no sooner than this.
    const auto last = std::chrono::steady_clock::now();
    ASSERT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok");
    // Two seconds after the last request, the helper is still under the limit.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(helper->running()) << "exited before the idle limit";
    // The helper then ends by itself with status 0 within ten seconds.
    EXPECT_EQ(helper->exitStatus(10s), std::optional<int>(0));
    // The time is taken before the last request began, so at least 3000 ms must have passed since
    // it.
    EXPECT_GE(std::chrono::steady_clock::now() - last, 3000ms);
}

TEST_F(HelperEndToEnd, BadInputClosesOnlyThatConnectionAndTouchesNothing) {
    startHelper();
    // Another client, connected before the bad input, is served afterwards.
    RawLink bystander(socket);
    // The bystander first receives the helper's hello, the same as any new connection.
    ASSERT_EQ(bystander.readMessage(), std::optional<xpc::Message>(helperHello));

    // Writes n as a four-byte big-endian length prefix. For example, 100 becomes the bytes 0, 0,
    // 0, 100.
    auto be32 = [](std::size_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    };
    // The cases cover lengths over the frame cap, frames cut short, bodies that fail to decode,
    // requests the helper does not serve, and messages that only a helper sends.
    std::vector<std::pair<std::string, std::string>> cases{
        {"over the cap", be32(xpc::maxFrameSize + 1)},
        {"over the cap, with data", be32(0xFFFFFFFF) + std::string(200000, 'a')},
        {"cut short", be32(100) + "\x02"},
        {"malformed", be32(2) + std::string("\x09\x00", 2)},
        {"text that is not UTF-8", be32(7) + std::string("\x03\x01\x00\x00\x00\x01\xFF", 7)},
        {"unknown selector", xpc::encode(xpc::Request{"removeHosts:", {std::string("x")}})},
        {"write without its text", xpc::encode(xpc::Request{"writeHosts:reply:", {}})},
        {"write with no text", xpc::encode(xpc::Request{"writeHosts:reply:", {std::nullopt}})},
        {"write with two texts", xpc::encode(xpc::Request{"writeHosts:reply:", {updated, updated}})},
        {"a reply", xpc::encode(xpc::Reply{updated})},
        {"a hello", xpc::encode(xpc::Hello{})},
    };
    // A fixed seed makes the random cases the same on every run.
    std::mt19937 random(20240611);
    for (int i = 0; i < 20; ++i) {
        // Each random case is between 1 and 4096 bytes long.
        std::string bytes(1 + random() % 4096, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        cases.emplace_back("random bytes " + std::to_string(i), bytes);
    }

    for (const auto& [name, bytes] : cases) {
        RawLink link(socket);
        ASSERT_EQ(link.readMessage(), std::optional<xpc::Message>(helperHello)) << name;
        link.sendBytes(bytes);
        // Ending the write side lets the helper see end of input. The connection must then close
        // without a single byte of answer.
        link.endWriting();
        EXPECT_EQ(link.readUntilClosed(), std::optional<std::string>(""))
            << name << ": answered or left open";
    }
    // After all the bad input, the helper is still running and has touched nothing.
    ASSERT_TRUE(helper->running());
    EXPECT_EQ(readText(hosts), original);
    EXPECT_TRUE(backupTexts().empty());
    EXPECT_EQ(toolCalls(), "");

    // The connection opened before the bad input is still served, and replies with version "1".
    bystander.sendBytes(xpc::encode(xpc::Request{"versionWithReply:", {}}));
    EXPECT_EQ(bystander.readMessage(), std::optional<xpc::Message>(xpc::Reply{"1"}));
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok");
}

namespace {

// The threads of this process that still run code of their own. A thread that has ended stays
// listed a moment after it was joined, while the kernel winds it up, with PF_EXITING set.
std::set<std::string> runningThreads() {
    constexpr unsigned long exiting = 0x4;  // PF_EXITING
    std::set<std::string> threads;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        const std::string stat = readText(entry.path() / "stat");
        // The thread name sits in parentheses and may itself contain ')', so the last ')' marks
        // where the name ends.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;  // gone meanwhile
        // After the name: state, parent, group, session, terminal, its group, then the flags.
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string skipped;
        // Six fields are skipped, so the next one read is the flags.
        for (int i = 0; i < 6; ++i) fields >> skipped;
        unsigned long flags = 0;
        // A thread whose flags cannot be read is left out, as is one that is exiting.
        if (fields >> flags && (flags & exiting) == 0) threads.insert(entry.path().filename());
    }
    return threads;
}

}  // namespace

// However a call ends, its connection's thread has ended when it returns: none is left running its
// last steps (OpenSSL's thread clean-up among them) while the process exits.
TEST_F(HelperEndToEnd, NoThreadOfACallOutlivesIt) {
    startHelper();
    const auto before = runningThreads();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(outcomeOf([] { HelperClient().flush(); }), "ok");
        // After every reply, the set of running threads must match the set before any call.
        EXPECT_EQ(runningThreads(), before) << "after reply " << i;
    }
    helper.reset();
    // With the helper stopped, the call fails, and its thread must still be gone when it returns.
    EXPECT_EQ(outcomeOf([] { HelperClient().flush(); }), "error: " + notAnswering);
    EXPECT_EQ(runningThreads(), before) << "after nothing answered";

    // A service that never accepts, its queue full: the time limit passes while the call's thread
    // waits for room.
    fs::remove(socket);
    int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of 0 with no accept lets the queue fill after very few connections.
    ASSERT_EQ(listen(listening, 0), 0);
    std::vector<int> waiting;
    // Non-blocking connects are added until one fails with EAGAIN, which means the queue is full.
    // A cap of 100 stops the loop if that never happens.
    for (bool full = false; !full && waiting.size() < 100;) {
        waiting.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        full = connect(waiting.back(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
               errno == EAGAIN;
    }
    // With a 100 ms limit, the client gives up while its connect waits for room, and the text
    // states the limit in seconds.
    EXPECT_EQ(outcomeOf([] { HelperClient(100ms).flush(); }),
              "error: Couldn't reach Quillfern Helper: No answer came within 0.1 seconds.");
    EXPECT_EQ(runningThreads(), before) << "after the time limit";
    // Closing the waiting sockets and the listener leaves nothing behind for later tests.
    for (int fd : waiting) close(fd);
    close(listening);
}
