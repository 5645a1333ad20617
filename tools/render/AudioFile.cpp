/*
 * Reads and writes sound through libsndfile, for regular files as well as for pipes and devices
 * that cannot seek. Reader opens a regular file directly; other sources pass through a thread that
 * copies them into a socket and mends a header with empty sizes. Writer either fills a temporary
 * file that commit renames over the target, or writes in place, holding the start in memory until
 * the header's sizes can be filled in. The order is open, write, commit; abandon, which the
 * destructor and a new open also call, drops an uncommitted temporary. outputFormat supplies the
 * format that Writer::open expects.
 */
#include "AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

// The name used in messages only; the path itself is kept for opening.
std::string shownName(const std::string& path, bool input) {
    if (path == "-") return input ? "standard input" : "standard output";
    return path;
}

std::string describe(int format) {
    std::string major;
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: major = "WAV"; break;
    case SF_FORMAT_WAVEX: major = "WAV (extensible)"; break;
    case SF_FORMAT_AIFF: major = "AIFF"; break;
    case SF_FORMAT_FLAC: major = "FLAC"; break;
    case SF_FORMAT_RF64: major = "RF64"; break;
    case SF_FORMAT_W64: major = "W64"; break;
    default: {
        // Other containers are looked up in libsndfile's format list, which needs no open file; if
        // that fails a general name is used.
        SF_FORMAT_INFO fi{};
        fi.format = format & SF_FORMAT_TYPEMASK;
        major = sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name ? fi.name : "sound file";
    }
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return major + ", 8-bit";
    case SF_FORMAT_PCM_16: return major + ", 16-bit";
    case SF_FORMAT_PCM_24: return major + ", 24-bit";
    case SF_FORMAT_PCM_32: return major + ", 32-bit";
    case SF_FORMAT_FLOAT: return major + ", 32-bit float";
    case SF_FORMAT_DOUBLE: return major + ", 64-bit float";
    default: return major;
    }
}

// Where a symlink finally points (relative links resolved against their folder); the path itself
// when it is not one.
std::string finalTarget(std::string path) {
    // The bound ends a cycle of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        // readlink adds no terminating zero, so one byte is kept free for it.
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        // Fails for a path that is not a link and for one that does not exist. Either ends the
        // walk, so a dangling link yields the name of its missing target.
        if (n < 0) return path;
        buf[n] = 0;
        std::string to(buf);
        if (to.empty() || to[0] != '/') {
            const size_t slash = path.find_last_of('/');
            // A link out/a.wav that holds "b.wav" becomes out/b.wav; without a slash in the path
            // the target is used as it stands.
            to = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + to;
        }
        path = to;
    }
    return path;
}

// A RIFF/WAVE header whose RIFF or data size is 0, as some programs stream it, says "no audio"
// to libsndfile; 0xFFFFFFFF says "up to the end". Only the size fields of the head are touched.
void mendStreamedWav(std::vector<unsigned char>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return;
    const auto le32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    const auto unknown = [&](size_t at) { std::memset(b.data() + at, 0xFF, 4); };
    if (le32(4) == 0) unknown(4);
    // Chunks start after the 12 bytes of RIFF, size and WAVE. Each has a 4-byte name and a 4-byte
    // size, so the condition makes sure that both are inside the buffer. A data chunk beyond the
    // head is left unchanged.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(at + 4);
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (size == 0) unknown(at + 4);
            return;
        }
        // Chunks are padded to an even length: one of 16 bytes moves on by 24, one of 3 bytes by 8
        // + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
}

// Copies `from` into the socket `to`, mending a streamed WAV header on the way.
void feed(int from, int to, const std::atomic<bool>& stop) {
    std::vector<unsigned char> head;
    std::vector<unsigned char> buffer(1 << 16);
    bool headSent = false;
    const auto sendAll = [&](const unsigned char* p, size_t n) {
        while (n > 0) {
            // MSG_NOSIGNAL turns a closed reading end into an error return instead of a SIGPIPE
            // that would end the process. The flag works only on sockets, so the far end cannot be
            // a plain pipe.
            const ssize_t k = send(to, p, n, MSG_NOSIGNAL);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    };
    for (;;) {
        if (stop.load()) break;
        pollfd p{from, POLLIN, 0};
        // The 100 ms limit lets the loop look at the stop flag while the source is silent; a
        // timeout or an interrupted call just goes round again.
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 is the end of the source; other errors end the copy in the same way.
        if (n <= 0) break;
        if (!headSent) {
            head.insert(head.end(), buffer.begin(), buffer.begin() + n);
            // The header may arrive in small pieces, so nothing is sent until 4096 bytes are
            // together and the size fields can be mended in one go.
            if (head.size() < 4096) continue;
            mendStreamedWav(head);
            headSent = true;
            if (!sendAll(head.data(), head.size())) break;
            // The bytes just read are already part of the head and must not be sent twice.
            continue;
        }
        if (!sendAll(buffer.data(), size_t(n))) break;
    }
    // A source that ended before 4096 bytes is mended and sent here.
    if (!headSent && !head.empty()) {
        mendStreamedWav(head);
        sendAll(head.data(), head.size());
    }
    // Lets libsndfile see the end of the data. This function owns the socket end it writes to and
    // closes it.
    shutdown(to, SHUT_WR);
    close(to);
}

} // namespace

// ---- Reader ----------------------------------------------------------------------------------

Reader::~Reader() { close(); }

// The order matters: libsndfile is closed while its descriptor is still open, then the flag is set
// and the socket closed, so a feeder blocked in send gets an error, and only then is the thread
// joined. Joining first could wait for ever. A second call does nothing more.
void Reader::close() noexcept {
    if (file) sf_close(file);
    file = nullptr;
    stopFeeding.store(true);
    if (feedFd >= 0) ::close(feedFd);
    feedFd = -1;
    if (feeder.joinable()) feeder.join();
}

bool Reader::open(const std::string& path, std::string& error) {
    close();
    // close() has just set the flag; left set, it would stop the new feeder at once.
    stopFeeding.store(false);
    shown = shownName(path, true);
    // Stays -1 for a source that libsndfile reads directly, is 0 for piped standard input, and is
    // above 0 for a descriptor opened here, which must also be closed here.
    int source = -1;
    SF_INFO info{};
    if (path == "-") {
        // Standard input redirected from a file can seek: read it as the file.
        struct stat st {};
        if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
            // SF_FALSE leaves descriptor 0 open when the sound file is closed.
            file = sf_open_fd(0, SFM_READ, &info, SF_FALSE);
            if (!file) {
                error = shown + " is not a sound file this tool reads (WAV, AIFF, FLAC, RF64 or W64): " + sf_strerror(nullptr);
                return false;
            }
        } else {
            source = 0;
        }
    } else {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            error = "cannot open " + shown + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = shown + " is a folder; give a sound file (WAV, AIFF, FLAC, RF64 or W64)";
            return false;
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) {
            source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (source < 0) {
                error = "cannot open " + shown + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    if (file) {
        // Opened above.
    } else if (source >= 0) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::string("cannot read ") + shown + ": " + std::strerror(errno);
            if (source > 0) ::close(source);
            return false;
        }
        feedFd = pair[0];
        const bool own = source > 0;
        // The descriptors are captured by value because the locals are gone before the thread
        // ends. The thread must be running before sf_open_fd below, which waits for header bytes
        // from the socket.
        feeder = std::thread([this, source, to = pair[1], own] {
            feed(source, to, stopFeeding);
            if (own) ::close(source);
        });
        file = sf_open_fd(feedFd, SFM_READ, &info, SF_FALSE);
    } else {
        file = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (!file) {
        const std::string why = sf_strerror(nullptr);
        // Also stops and joins the feeder, which may be running although the open failed.
        close();
        error = shown + " is not a sound file this tool reads (WAV, AIFF, FLAC, RF64 or W64): " + why;
        return false;
    }
    meta.rate = unsigned(info.samplerate);
    meta.channels = unsigned(info.channels);
    // A stream's length counts as unknown (-1), since its header may hold a placeholder. The
    // zero-frame check below therefore applies only to directly read files.
    meta.frames = source >= 0 ? -1 : int64_t(info.frames);
    meta.format = describe(info.format);
    if (meta.frames == 0) {
        close();
        error = shown + " holds no audio (zero frames)";
        return false;
    }
    return true;
}

// Returns the number of frames read, 0 at the end or with no open file, and -1 on error. Samples
// are interleaved, so `out` needs room for frames times meta.channels floats.
long Reader::read(float* out, size_t frames, std::string& error) {
    if (!file) return 0;
    const sf_count_t n = sf_readf_float(file, out, sf_count_t(frames));
    // A count of 0 can mean the end or a failure; the library's error state tells them apart.
    if (n < 0 || (n == 0 && sf_error(file) != SF_ERR_NO_ERROR)) {
        error = "cannot read " + shown + ": " + sf_strerror(file);
        return -1;
    }
    return long(n);
}

// ---- Formats ---------------------------------------------------------------------------------

bool outputFormat(const std::string& path, int bits, OutputFormat& format, std::string& error) {
    std::string ext;
    struct stat st {};
    if (path == "-") {
        ext = "wav";
    } else {
        // A link without an extension (/dev/stdout to a file) goes by its target's name.
        const std::string named = finalTarget(path);
        const size_t slash = named.find_last_of('/');
        const size_t dot = named.find_last_of('.');
        // The dot must come after the last slash: takes/v1.2/out has no extension, although a
        // folder in its path has a dot.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = named.substr(dot + 1);
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        // A device or FIFO without an extension (/dev/null) takes WAV.
        if (ext.empty() && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ext = "wav";
    }
    int major = 0;
    std::string name;
    if (ext == "wav" || ext == "wave") major = SF_FORMAT_WAV, name = "WAV";
    else if (ext == "aif" || ext == "aiff" || ext == "aifc") major = SF_FORMAT_AIFF, name = "AIFF";
    else if (ext == "flac") major = SF_FORMAT_FLAC, name = "FLAC";
    else if (ext == "rf64") major = SF_FORMAT_RF64, name = "RF64";
    else if (ext == "w64") major = SF_FORMAT_W64, name = "W64";
    else {
        error = "cannot tell the format of " + path + " from its name: end it in .wav, .aiff or .flac (or .rf64, .w64)";
        return false;
    }
    // 0 asks for the default depth: 24 bits for FLAC, 32-bit float for the others. It is resolved
    // before the FLAC check, so the default cannot trip it.
    if (bits == 0) bits = major == SF_FORMAT_FLAC ? 24 : 32;
    if (major == SF_FORMAT_FLAC && bits == 32) {
        error = "FLAC holds 16 or 24 bits, not 32-bit float: use --bits 16 or 24, or a .wav name";
        return false;
    }
    int sub = 0;
    if (bits == 16) sub = SF_FORMAT_PCM_16;
    else if (bits == 24) sub = SF_FORMAT_PCM_24;
    else if (bits == 32) sub = SF_FORMAT_FLOAT;
    else {
        error = "--bits takes 16, 24 or 32 (32-bit float)";
        return false;
    }
    format.sf = major | sub;
    // Two channels, as Writer::open sets: 24 bits give 2 * 24 / 8 = 6 bytes a frame.
    format.bytesPerFrame = unsigned(2 * bits / 8);
    format.description = (bits == 32 ? std::string("32-bit float ") : std::to_string(bits) + "-bit ") + name;
    return true;
}

// ---- Writer ----------------------------------------------------------------------------------

namespace {

// This and the next functions are the callbacks of libsndfile's virtual file; `user` is the
// Writer's Stream.
sf_count_t vLength(void* user) {
    auto* s = static_cast<Writer::Stream*>(user);
    return s->predicting ? s->predicted : s->length;
}
sf_count_t vSeek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<Writer::Stream*>(user);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->length;
    // Positions before the start are refused; ones past the end are allowed, and a held write
    // there fills the gap with zeros.
    if (base + offset < 0) return -1;
    s->pos = base + offset;
    return s->pos;
}
sf_count_t vRead(void*, sf_count_t, void*) { return 0; }
sf_count_t vTell(void* user) { return static_cast<Writer::Stream*>(user)->pos; }
sf_count_t vWrite(const void* data, sf_count_t count, void* user) {
    auto* s = static_cast<Writer::Stream*>(user);
    const auto* p = static_cast<const unsigned char*>(data);
    // While the head is held, writes land in memory at any position, so libsndfile can go back and
    // rewrite its header.
    if (!s->flushed) {
        if (size_t(s->pos + count) > s->head.size()) s->head.resize(size_t(s->pos + count));
        std::memcpy(s->head.data() + s->pos, p, size_t(count));
        s->pos += count;
        s->length = std::max(s->length, s->pos);
        return count;
    }
    if (s->pos < s->length) {
        // A header rewrite at the end: what was streamed cannot change any more.
        s->pos += count;
        return count;
    }
    // write may take only part of the data, so it repeats until the rest is out.
    for (sf_count_t left = count; left > 0;) {
        const ssize_t n = ::write(s->fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The callback can only return a count, so the cause is kept for write() and commit()
            // to report.
            s->error = n < 0 ? errno : EIO;
            return 0;
        }
        p += n;
        left -= n;
    }
    s->pos += count;
    s->length = s->pos;
    return count;
}

unsigned currentUmask() {
    // umask can be read only by setting it, so the old value is put back at once.
    const mode_t m = umask(022);
    umask(m);
    return unsigned(m);
}

// The size fields of a WAV or AIFF header held back from a stream: for `dataBytes` of audio
// after `headerBytes` of header, or, when the length is not known (-1), the largest sizes.
void fillStreamSizes(std::vector<unsigned char>& b, int major, int64_t headerBytes, int64_t dataBytes, unsigned frameBytes) {
    // Limits a size to what 32 bits hold: 5000000000 becomes 0xFFFFFFFF, and a negative value 0.
    const auto clamp32 = [](int64_t v) { return uint32_t(std::min<int64_t>(std::max<int64_t>(v, 0), 0xFFFFFFFF)); };
    const bool known = dataBytes >= 0;
    const uint32_t data = known ? clamp32(dataBytes) : 0xFFFFFFFFu;
    // The outer size does not count its own first 8 bytes: 44 bytes of header and 1000 of audio
    // give 1036.
    const uint32_t whole = known ? clamp32(headerBytes + dataBytes - 8) : 0xFFFFFFFFu;
    const auto le = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    const auto be = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    };
    const auto rd = [&](size_t at, bool little) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t(b[at + size_t(k)]) << (little ? 8 * k : 24 - 8 * k);
        return v;
    };
    if (b.size() < 12) return;
    const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
    // Other containers, such as FLAC, keep the header as libsndfile wrote it.
    if (!wav && major != SF_FORMAT_AIFF) return;
    // WAV stores its numbers low byte first, AIFF high byte first; the walk below follows the same
    // split.
    if (wav) le(4, whole);
    else be(4, whole);
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = rd(at + 4, wav);
        if (wav && std::memcmp(&b[at], "data", 4) == 0) return le(at + 4, data);
        // An SSND chunk has 8 bytes of offset and block size ahead of the samples, which its size
        // includes.
        if (!wav && std::memcmp(&b[at], "SSND", 4) == 0) return be(at + 4, known ? clamp32(dataBytes + 8) : 0xFFFFFFFFu);
        // The fact chunk holds a frame count, not bytes: 6000 bytes at 6 a frame are 1000. With an
        // unknown length it is left alone.
        if (wav && std::memcmp(&b[at], "fact", 4) == 0 && at + 12 <= b.size() && known) le(at + 8, clamp32(dataBytes / frameBytes));
        // In COMM the frame count follows the 2-byte channel count, hence offset 10.
        if (!wav && std::memcmp(&b[at], "COMM", 4) == 0 && at + 14 <= b.size())
            be(at + 10, known ? clamp32(dataBytes / frameBytes) : 0x7FFFFFFFu);
        at += 8 + size + (size & 1);
    }
}

} // namespace

Writer::~Writer() { abandon(); }

// sf_close comes first because it may still write through the descriptor and the Stream, so those
// go after it. The temporary is removed only while tempPath is set, which commit clears, so a
// finished file is not touched.
void Writer::abandon() noexcept {
    if (file) sf_close(file);
    file = nullptr;
    if (ownFd && fd >= 0) ::close(fd);
    fd = -1;
    ownFd = false;
    if (!tempPath.empty()) unlink(tempPath.c_str());
    tempPath.clear();
    stream.reset();
}

bool Writer::open(const std::string& path, const OutputFormat& format, unsigned rate, int64_t expectedFrames, bool force,
                  std::string& error) {
    abandon();
    fmt = format;
    expected = expectedFrames;
    written = 0;
    shown = shownName(path, false);
    finalPath = path;
    bool inPlace = false;
    if (path == "-") {
        if (isatty(1)) {
            error = "standard output is a terminal: send the audio to a file or a pipe";
            return false;
        }
        fd = 1;
        inPlace = true;
    } else {
        struct stat st {};
        const bool exists = stat(path.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            error = shown + " is a folder; give a file name for the output";
            return false;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            // A device, FIFO or socket: written in place, never replaced by a file.
            if (S_ISCHR(st.st_mode)) {
                // isatty needs a descriptor, so the device is opened first; O_NOCTTY keeps a
                // terminal from becoming the process's controlling one.
                const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (probe >= 0 && isatty(probe)) {
                    ::close(probe);
                    error = shown + " is a terminal: send the audio to a file or a pipe";
                    return false;
                }
                fd = probe;
            } else {
                fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            }
            if (fd < 0) {
                error = "cannot write " + shown + ": " + std::strerror(errno);
                return false;
            }
            ownFd = true;
            inPlace = true;
        } else {
            // A regular file, or none yet: through a temporary beside the target (a symlink's
            // target, so that the link stays).
            finalPath = finalTarget(path);
            if (exists) {
                // The mode bits are tested as well as access(), because access() grants root a
                // write to a read-only file.
                if ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0) {
                    if (!force) {
                        error = shown + " is read-only; --force replaces it";
                        return false;
                    }
                }
                // The new file takes over the replaced file's permissions.
                mode = unsigned(st.st_mode & 07777);
            } else {
                // mkostemp creates a file for its owner alone, so the mode of an ordinary new file
                // is worked out here for commit to set: with umask 022, 0666 becomes 0644.
                mode = 0666u & ~currentUmask();
            }
            const size_t slash = finalPath.find_last_of('/');
            const std::string dir = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
            const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
            // In the target's own folder, so that the rename in commit stays within one file
            // system: out/mix.wav goes through out/.mix.wav.XXXXXX, with the X's replaced by
            // mkostemp.
            std::string templ = dir + "." + base + ".XXXXXX";
            fd = mkostemp(templ.data(), O_CLOEXEC);
            if (fd < 0) {
                error = "cannot write " + shown + ": " + std::strerror(errno);
                return false;
            }
            ownFd = true;
            // Set only once the file exists, so that abandon deletes nothing else.
            tempPath = templ;
        }
    }

    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = fmt.sf;
    if (inPlace) {
        // A stream cannot seek back to its header: libsndfile writes into a held head that goes
        // out once its sizes are filled in. RF64 has no place in a stream: plain WAV.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) info.format = SF_FORMAT_WAV | (info.format & SF_FORMAT_SUBMASK);
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64) {
            error = "W64 cannot be streamed to " + shown + ": use a .wav, .aiff or .flac name";
            abandon();
            return false;
        }
        stream = std::make_unique<Stream>();
        stream->fd = fd;
        SF_VIRTUAL_IO io{vLength, vSeek, vRead, vWrite, vTell};
        file = sf_open_virtual(&io, SFM_WRITE, &info, stream.get());
    } else {
        // WAV becomes RF64 only when it outgrows 4 GB.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) info.format = SF_FORMAT_RF64 | (info.format & SF_FORMAT_SUBMASK);
        // SF_FALSE keeps the descriptor open after sf_close; commit still needs it for fsync and
        // fchmod.
        file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        // Applies only when WAV was asked for and switched to RF64 above; a file named .rf64 stays
        // RF64.
        if (file && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && (fmt.sf & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
            sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    if (!file) {
        error = "cannot write " + shown + ": " + sf_strerror(nullptr);
        abandon();
        return false;
    }
    // Integer outputs clip overs instead of wrapping them round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A PEAK chunk gets its values by a header rewrite at the end, which a stream cannot do.
    if (inPlace) sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool Writer::flushHead(std::string& error) {
    Stream& s = *stream;
    // When commit calls this, sf_close has already rewritten the held header with the final sizes
    // and file is null, so nothing needs filling in.
    if (file) {
        // libsndfile sizes a header by what it has been given so far: a streamed header gets the
        // whole length when it is known, else the largest 32-bit size ("up to the end").
        const int64_t headerBytes = int64_t(s.head.size()) - written * int64_t(fmt.bytesPerFrame);
        // A negative expected count means that the length is unknown.
        const int64_t dataBytes = expected >= 0 ? expected * int64_t(fmt.bytesPerFrame) : -1;
        fillStreamSizes(s.head, fmt.sf & SF_FORMAT_TYPEMASK, headerBytes, dataBytes, fmt.bytesPerFrame);
    }
    // From here vWrite sends straight to the descriptor, so the head must go out below before any
    // further audio.
    s.flushed = true;
    const unsigned char* p = s.head.data();
    size_t left = s.head.size();
    while (left > 0) {
        const ssize_t n = ::write(s.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + shown + ": " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    s.head.clear();
    s.head.shrink_to_fit();
    return true;
}

// Takes interleaved stereo, two floats a frame.
bool Writer::write(const float* frames, size_t count, std::string& error) {
    if (!file) {
        error = "cannot write " + shown;
        return false;
    }
    if (count == 0) return true;
    if (sf_writef_float(file, frames, sf_count_t(count)) != sf_count_t(count)) {
        // The stream's own errno says more than libsndfile, which only saw its callback fall
        // short.
        const int e = stream && stream->error ? stream->error : 0;
        error = "cannot write " + shown + ": " + (e ? std::strerror(e) : sf_strerror(file));
        return false;
    }
    // Must be counted before flushHead, which subtracts the written audio from the head to find
    // the header's length.
    written += int64_t(count);
    // The head goes out once it reaches 65536 bytes. A shorter stream stays in memory until commit
    // and gets its exact sizes.
    if (stream && !stream->flushed && stream->head.size() >= (1u << 16)) return flushHead(error);
    if (stream && stream->error) {
        error = "cannot write " + shown + ": " + std::strerror(stream->error);
        return false;
    }
    return true;
}

bool Writer::commit(std::string& error) {
    if (!file) {
        error = "cannot write " + shown;
        return false;
    }
    // sf_close writes the final header. The pointer is cleared at once so that abandon does not
    // close it again.
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        error = "cannot write " + shown + ": " + sf_error_number(closed);
        abandon();
        return false;
    }
    if (stream) {
        if (!stream->flushed && !flushHead(error)) {
            abandon();
            return false;
        }
        // Catches a write that failed inside sf_close, after the last call to write().
        if (stream->error) {
            error = "cannot write " + shown + ": " + std::strerror(stream->error);
            abandon();
            return false;
        }
        stream.reset();
        // Standard output is not owned and stays open.
        if (ownFd) ::close(fd);
        fd = -1;
        ownFd = false;
        return true;
    }
    // The data is forced to disk before the rename, so that after a crash the target's name does
    // not lead to a half-written file.
    if (fsync(fd) != 0 || fchmod(fd, mode_t(mode)) != 0) {
        error = "cannot write " + shown + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    ::close(fd);
    fd = -1;
    ownFd = false;
    // Replaces the target in one step: a reader sees the old file or the complete new one. If it
    // fails, abandon removes the temporary and the old file stays.
    if (rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        error = "cannot write " + shown + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    tempPath.clear();
    return true;
}

// Compares device and inode, so two names for one file match through symlinks and hard links too.
// Standard streams and files that cannot be examined count as different.
bool sameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace render
