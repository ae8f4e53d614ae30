#ifndef STAGEDFILES_H
#define STAGEDFILES_H

#include <QByteArray>
#include <QString>

// Files the program writes under a name of its own until they are whole (a replacement's new file
// beside the path it replaces, a download's part file) are entered in a register in the per-user
// folder ("~/VelmoPlexaT/.staged", the user's own folder of mode 0700, never a link) before the name
// is made, and struck off once the name is gone again (taken by the finished file, or removed). A
// program that does not live to strike one off (killed, the power cut) leaves its entry, and a later
// start (startTidyingStagedFiles) removes the file it names when it is still the very file entered:
// the same device and inode, and the same of what a file made later at a reused inode number cannot
// repeat: a random mark the program keeps with the file (an extended attribute), its birth time and
// the inode's generation, each as far as the file system keeps it (where it keeps none, the file
// stays). An entry made just before the file, whose writer went before it could say which file it
// made, counts only a file that carries its mark. Nothing else is ever removed: a file of the
// user's or another program's that has such a name or took it since, a file of another user, a
// link, a file a live entry names. An entry is held locked (flock) while its writer lives, so a
// second instance of the program starting leaves a running write alone; an entry of another user,
// or in a register that is a link or that others may write, is never read. Where the register
// cannot be written the file is written all the same, only not entered.
class StagedFileEntry
{
public:
    StagedFileEntry() = default;
    // Struck off.
    ~StagedFileEntry();
    StagedFileEntry(StagedFileEntry&& other) noexcept;
    StagedFileEntry& operator=(StagedFileEntry&& other) noexcept;
    StagedFileEntry(const StagedFileEntry&) = delete;
    StagedFileEntry& operator=(const StagedFileEntry&) = delete;

    // The program is about to create the file `path` exclusively: entered with the mark the file
    // will carry.
    void aboutToCreate(const QByteArray& path);
    // The file `fd` is the one at `path` now (made there, or about to be linked there): it is given
    // its mark, and entered as it is.
    void stands(const QByteArray& path, int fd);
    // The file has its final name, or is removed: the entry goes.
    void strikeOff();

private:
    bool write(const QByteArray& text);

    int m_fd = -1;       // the entry, held locked
    int m_register = -1; // the register folder it stands in
    QByteArray m_name;   // its name there
    QByteArray m_mark;   // what the file it names carries
};

// How long the tidy waits for the place an entry names to answer (a share that stopped answering
// never does): the entry is then left for a later start.
constexpr int StagedPlaceWaitMs = 10000;

// The tidy of a start: removes what writes the program did not live to finish left behind (above),
// and their entries, on a thread of its own; returns at once. Nothing waits for it, neither the
// window nor the program's end (a look at a place that never answers ends with the process).
// What the program writes meanwhile is entered and locked, and so left alone.
void startTidyingStagedFiles();
// The same on the calling thread: returns once every entry is done with, or was left because its
// place did not answer within `placeWaitMs` (entries are looked at side by side).
void tidyStagedFiles(int placeWaitMs = StagedPlaceWaitMs);

// Steps a test can act at: an entry made in the register (nothing written to it yet), and a file
// made and marked (its entry still names only its path).
enum class StagedStep { EntryMade, FileMarked };
void setStagedStepHook(void (*hook)(StagedStep));

// What of the file `fd` a file made later at its inode number cannot repeat ("<inode> g<generation>
// b<birth time>", as far as the file system keeps them), to be kept with the file and compared with
// what it reads later; empty when the file system keeps neither.
QByteArray fileStamp(int fd);
// Gives the file or folder open as `fd` its own stamp (fileStamp) as its extended attribute
// `attribute`, by which it is known later as the very file or folder so marked (carriesOwnStamp):
// false where the file system keeps no stamp or no such attributes.
bool markWithOwnStamp(int fd, const char* attribute);
// Whether the file or folder open as `fd` carries its own stamp as its attribute `attribute`: never
// one that merely has the name of one so marked, nor one copied or restored from it, nor one made
// later at its inode number.
bool carriesOwnStamp(int fd, const char* attribute);
// The stamp (fileStamp) of the plain file at `path` (a link not followed); empty when there is none
// or the file system keeps no stamp.
QByteArray stampOfFile(const QByteArray& path);
// Removes the plain file at `path` (a file the program put under a name others may use as well)
// only while it is still the very file whose stamp was `stamp`: a file put at the name since (renamed
// over it, or made later at its inode number) stays, and so does the file when `stamp` is empty.
// True when that file is gone.
bool removeIfStillStamped(const QByteArray& path, const QByteArray& stamp);

// Creates a new file "<prefix>XXXXXX<suffix>" (six letters or digits) exclusively, a link at the name
// never followed, with the permissions a new file takes under the user's umask (0666 less it),
// entered in `entry` when given: its descriptor (open for writing), with its path in *path, or -1
// with errno.
int createExclusively(const QByteArray& prefix, QByteArray* path, StagedFileEntry* entry = nullptr,
                      const QByteArray& suffix = QByteArray());

// Gives the unnamed file `fd` (O_TMPFILE) the name "<prefix>XXXXXX", entered in `entry` when
// given first: false with errno when it cannot.
bool linkUnderFreeName(int fd, const QByteArray& prefix, QByteArray* path, StagedFileEntry* entry = nullptr);

// Whether `fd` is still the file named `path` (nothing removed or replaced the name meanwhile).
bool stillNamed(int fd, const QByteArray& path);

#endif // STAGEDFILES_H
