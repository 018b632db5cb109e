/*
 * Runs a session with a remote door: the start is logged, the caller greeted, the connection made
 * and the relay run, and finishRun turns the outcome into the exit status on each path. The
 * greeting has to come before the connection, because remoteHandshake uses the terminal type it
 * yields. launch.remote and launch.relay must both hold a value, as runRemoteDoor dereferences
 * them at its start.
 */
#include "launcher/remote_launch.h"

#include "platform/console.h"
#include "platform/line.h"
#include "util/text.h"

#include <utility>

std::string remoteHandshake(const LaunchContext& launch, const std::string& terminalType) {
    const RemoteLaunch& r = *launch.remote;
    const std::string handle = trimmedEnd(launch.profile.fullName);
    std::string term = terminalType.empty() ? "ansi" : terminalType;
    lowerAscii(term);
    const RemoteFields fields{handle, r.tag, term};
    const std::string client =
        r.clientUser.empty() ? handle : expandRemoteFields(r.clientUser, fields);
    // The entry's server user wins over the URL's, and the caller's name is the last resort. The
    // URL's user needs no expansion, since parseRemoteUrl admits no '{' in it.
    const std::string server = !r.serverUser.empty()  ? expandRemoteFields(r.serverUser, fields)
                               : !r.door.user.empty() ? r.door.user
                                                      : handle;
    // A terminal the entry writes (xtrn=CODE) goes as written; the caller's
    // own with its speed.
    if (!r.term.empty()) {
        return rloginHandshake(client, server, expandRemoteFields(r.term, fields), "");
    }
    return rloginHandshake(client, server, term, trimmedEnd(launch.profile.connectSpeed));
}

int runRemoteDoor(LaunchContext& launch) {
    flushConsole();
    using Kind = platform::ChildOutcome::Kind;
    const RemoteLaunch& r = *launch.remote;
    // A copy, so that the telnet flags set below do not reach launch.relay.
    RelaySettings settings = *launch.relay;
    const bool telnet = r.door.protocol == RemoteDoor::Protocol::Telnet;
    settings.socketDoor = telnet; // the relay is the telnet server's client
    settings.doorTelnetOffers = telnet;
    // Set before logStart, as door, remote and via are part of the start line too.
    launch.log.door = r.door.url;
    launch.log.remote = r.door.host + ":" + std::to_string(r.door.port);
    if (r.via) {
        launch.log.via = (r.via->user.empty() ? "" : r.via->user + "@") + r.via->host + ":" +
                         std::to_string(r.via->port);
    }
    logStart(launch.log);
    platform::DoorTerminal terminal;
    std::optional<platform::ChildOutcome> early;
    CallerStart start = greetCaller(terminal, settings, &launch.log, &early);
    // A run that ended during the greeting goes straight to finishRun, with no connection tried.
    if (early) {
        return finishRun(*early, r.door.url, &launch.log, launch.status);
    }
    platform::RemoteStart remote;
    remote.host = r.door.host;
    remote.port = r.door.port;
    remote.seconds = r.connectSeconds;
    remote.telnet = telnet;
    if (!telnet) {
        remote.rlogin = true;
        remote.privilegedPort = true;
        remote.greeting = remoteHandshake(launch, start.terminalType);
    }
    if (r.via) {
        remote.via = sshCommand(*r.via, r.door, r.sshKey, r.knownHosts, r.connectSeconds);
    }
    // The caller reads the entry's message or the default; why goes only into the outcome's cause.
    if (std::string why = terminal.connectRemote(remote); !why.empty()) {
        platform::consoleWrite(
            forCaller(launch, r.failedMessage ? *r.failedMessage + "\n" : kRemoteFailed));
        (void)platform::consoleFlush();
        terminal.hangUp();
        return finishRun(
            {Kind::NotStarted, "the remote door " + r.door.url + " could not be reached: " + why},
            r.door.url, &launch.log, launch.status);
    }
    if (start.size) {
        terminal.resizeDoor(start.size->columns, start.size->rows);
    }
    // start is moved away here, so its size and terminalType have to be read before this call.
    platform::ChildOutcome outcome =
        relayOutcome(terminal, settings, std::move(start), &launch.log);
    if (outcome.kind == Kind::NotStarted) {
        // Connected, but closed before it said a word: as unreachable as a
        // refused connection, and said to the caller the same way.
        platform::consoleWrite(
            forCaller(launch, r.failedMessage ? *r.failedMessage + "\n" : kRemoteFailed));
        (void)platform::consoleFlush();
        outcome.cause = "the remote door " + r.door.url + " could not be reached: " + outcome.cause;
    }
    return finishRun(outcome, r.door.url, &launch.log, launch.status);
}
