#pragma once

#include "UpdateTestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

/** Points HOME at a fresh folder for one test, so the user's settings folder
    (~/.config/Tovmark) is a private one, and restores it afterwards. The folder is made
    atomically with a unique name, so test processes running side by side never share one. */
class PrivateHome
{
public:
    PrivateHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        hadPrevious = std::getenv ("HOME") != nullptr;

        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tov-home-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            dir = juce::File (pattern);
        ::setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome()
    {
        if (hadPrevious)
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        if (dir != juce::File())
            dir.deleteRecursively();
    }

    const juce::File& home() const noexcept { return dir; }

private:
    juce::File dir;
    juce::String previous;
    bool hadPrevious = false;
};

/** Points TMPDIR (the framework's temporary folder) at a folder of the test's own for one
    scope, so nothing is looked for or left in the shared /tmp. */
class TempDirForTest
{
public:
    explicit TempDirForTest (const juce::File& folder)
        : dir (folder)
    {
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;
        hadPrevious = std::getenv ("TMPDIR") != nullptr;
        dir.createDirectory();
        ::setenv ("TMPDIR", dir.getFullPathName().toRawUTF8(), 1);
    }

    ~TempDirForTest()
    {
        if (hadPrevious)
            ::setenv ("TMPDIR", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    const juce::File& folder() const noexcept { return dir; }

private:
    juce::File dir;
    juce::String previous;
    bool hadPrevious = false;
};

/** Seeded pseudo-random bytes: a stand-in installer package. */
inline std::string makePackage (size_t size, unsigned seed)
{
    std::mt19937 random (seed);
    std::string bytes (size, '\0');
    for (auto& b : bytes)
        b = static_cast<char> (random() & 0xff);
    return bytes;
}

inline juce::String sha256Of (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString();
}

inline void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
    if (bytes.empty())
        file.create();
}

inline std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData (block))
        return {};
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

/** Writes an executable Python script (the test interpreter) with the given body. */
inline juce::File writeScript (const juce::File& file, const juce::String& body)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("#!" + juce::String (TOV_TEST_PYTHON) + "\n" + body, false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

/** A fake program that appends, for each run, one JSON line to recordFile: its argv, process
    id, session id, and every open descriptor with what it points to. It looks at the
    descriptors without opening any of its own. */
inline juce::File writeRecordingProgram (const juce::File& program, const juce::File& recordFile)
{
    return writeScript (program,
                        "import json, os, sys\n"
                        "fds = []\n"
                        "for fd in range(0, 4096):\n"
                        "    try:\n"
                        "        os.fstat(fd)\n"
                        "        fds.append(fd)\n"
                        "    except OSError:\n"
                        "        pass\n"
                        "targets = {}\n"
                        "for fd in fds:\n"
                        "    try:\n"
                        "        targets[str(fd)] = os.readlink('/proc/self/fd/%d' % fd)\n"
                        "    except OSError:\n"
                        "        targets[str(fd)] = ''\n"
                        "record = {'argv': sys.argv, 'pid': os.getpid(), 'sid': os.getsid(0), 'fds': fds, 'targets': targets}\n"
                        "with open(" +
                            recordFile.getFullPathName().quoted ('\'') + ", 'a') as f:\n"
                                                                         "    f.write(json.dumps(record) + '\\n')\n");
}

/** The records written so far by a recording program, one var per run. */
inline juce::Array<juce::var> readRecords (const juce::File& recordFile)
{
    juce::Array<juce::var> records;
    juce::StringArray lines;
    lines.addLines (recordFile.loadFileAsString());
    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            records.add (juce::JSON::parse (line));
    return records;
}

/** Strictly parses text as JSON with the test interpreter and returns its canonical form
    (sorted keys, ASCII escapes), or "INVALID". */
inline juce::String strictJson (const juce::String& text, const juce::File& scratch)
{
    const auto input = scratch.getChildFile ("strict-input.json");
    const auto utf8 = text.toUTF8();
    input.replaceWithData (utf8.getAddress(), utf8.sizeInBytes() - 1);

    juce::ChildProcess python;
    const juce::StringArray command{ TOV_TEST_PYTHON,
                                     "-c",
                                     "import json,sys\n"
                                     "try:\n"
                                     "    v = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))\n"
                                     "    print(json.dumps(v, sort_keys=True))\n"
                                     "except Exception:\n"
                                     "    print('INVALID')\n",
                                     input.getFullPathName() };
    if (!python.start (command))
        return "NOT RUN";
    return python.readAllProcessOutput().trim();
}

/** Limits the size of files this process may write, for one scope: a write past the limit
    fails as on a full disk (the signal that would end the process is ignored meanwhile). */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        ::sigaction (SIGXFSZ, &ignore, &previousAction);
        rlimit limit{ bytes, previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit() { release(); }

    void release()
    {
        if (released)
            return;
        released = true;
        ::setrlimit (RLIMIT_FSIZE, &previous);
        ::sigaction (SIGXFSZ, &previousAction, nullptr);
    }

private:
    rlimit previous{};
    struct sigaction previousAction
    {
    };
    bool released = false;
};

/** An HTTPS server on 127.0.0.1 with a freshly made self-signed certificate, which no
    client that verifies certificates may accept. Counts the requests it served.

    Every request is answered with {"ok": true}, or, when replyCode is given, by the Python
    function reply(handler) that replyCode defines; requests are then served side by side. */
class SelfSignedHttpsServer
{
public:
    explicit SelfSignedHttpsServer (const juce::File& folder, const juce::String& replyCode = {})
        : dir (folder)
    {
        dir.createDirectory();
        const auto key = dir.getChildFile ("key.pem"), cert = dir.getChildFile ("cert.pem");
        juce::ChildProcess openssl;
        const juce::StringArray makeCert{ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.getFullPathName(), "-out", cert.getFullPathName() };
        if (!openssl.start (makeCert) || !openssl.waitForProcessToFinish (20000) || !cert.existsAsFile())
            return;

        const auto portFile = dir.getChildFile ("port"), served = dir.getChildFile ("served");
        servedFile = served;
        const auto script = dir.getChildFile ("server.py");
        script.replaceWithText (
            "import http.server, ssl, sys, os\n" + replyCode + "\n"
            "class H(http.server.BaseHTTPRequestHandler):\n"
            "    def answer(self):\n"
            "        open(sys.argv[4], 'a').write('x')\n"
            + juce::String (replyCode.isNotEmpty() ? "        return reply(self)\n" : "") +
            "        body = b'{\"ok\": true}'\n"
            "        self.send_response(200)\n"
            "        self.send_header('Content-Length', str(len(body)))\n"
            "        self.end_headers()\n"
            "        self.wfile.write(body)\n"
            "    do_GET = answer\n"
            "    do_POST = answer\n"
            "    def log_message(self, *a):\n"
            "        pass\n"
            "s = http.server." + juce::String (replyCode.isNotEmpty() ? "ThreadingHTTPServer" : "HTTPServer") + "(('127.0.0.1', 0), H)\n"
            // A client that gave up on a reply is no news.
            "s.handle_error = lambda *a: None\n"
            "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
            "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
            "s.socket = ctx.wrap_socket(s.socket, server_side=True)\n"
            "tmp = sys.argv[3] + '.tmp'\n"
            "open(tmp, 'w').write(str(s.server_address[1]))\n"
            "os.rename(tmp, sys.argv[3])\n"
            "s.serve_forever()\n");

        if (!server.start (juce::StringArray{ TOV_TEST_PYTHON, script.getFullPathName(), cert.getFullPathName(), key.getFullPathName(), portFile.getFullPathName(), served.getFullPathName() }, 0))
            return;

        pumpUntil ([&]
                   { return portFile.existsAsFile(); },
                   10000);
        serverPort = portFile.loadFileAsString().trim().getIntValue();
    }

    ~SelfSignedHttpsServer()
    {
        server.kill();
        server.waitForProcessToFinish (5000);
    }

    bool isRunning() const { return serverPort > 0; }
    juce::String base() const { return "https://127.0.0.1:" + juce::String (serverPort); }
    /** The server's certificate (PEM), for a client that is to trust it. */
    juce::File certificate() const { return dir.getChildFile ("cert.pem"); }
    int requestsServed() const { return servedFile.loadFileAsString().length(); }

private:
    juce::File dir, servedFile;
    juce::ChildProcess server;
    int serverPort = 0;
};
