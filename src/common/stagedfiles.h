#ifndef STAGEDFILES_H
#define STAGEDFILES_H

#include <QByteArray>
#include <QString>

// Files the program writes under a name of its own until they are whole (a replacement's new file
// beside the path it replaces, a download's part file) are entered in a register in the per-user
// folder ("~/VelmoPlexaT/.staged") before the name is made, and struck off once the name is gone
// again (taken by the finished file, or removed). A program that does not live to strike one off
// (killed, the power cut) leaves its entry, and the next start (tidyStagedFiles) removes the file it
// names, when it is still the very file entered: the same file (device and inode) or, where the
// entry was made before the file and the program went before it could tell which file it made,
// an empty file of this user's made after the entry. Nothing else is ever removed: a file of the
// user's that merely has such a name, one that took the name since, one that stood there first.
// An entry is held locked while its writer lives, so a second instance of the program starting
// leaves a running write alone. Where the register cannot be written the file is written all the
// same, only not entered.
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

    // The program is about to create the file `path` exclusively. Only a name nothing stands at is
    // entered (an exclusive create fails on anything else, which is no file of the program's).
    void aboutToCreate(const QByteArray& path);
    // The file `fd` is the one at `path` now (made there, or about to be linked there).
    void stands(const QByteArray& path, int fd);
    // The file has its final name, or is removed: the entry goes.
    void strikeOff();

private:
    bool write(const QByteArray& text);

    int m_fd = -1;         // the entry, held locked
    QByteArray m_entry;    // its path
};

// Removes what writes the program did not live to finish left behind (above), and their entries.
// Run once at start, before anything is written.
void tidyStagedFiles();

// Creates a new file "<prefix>XXXXXX" (six letters or digits) exclusively, a link at the name never
// followed, with the permissions a new file takes under the user's umask (0666 less it), entered
// in `entry` when given: its descriptor, with its path in *path, or -1 with errno.
int createExclusively(const QByteArray& prefix, QByteArray* path, StagedFileEntry* entry = nullptr);

// Gives the unnamed file `fd` (O_TMPFILE) the name "<prefix>XXXXXX", entered in `entry` when
// given first: false with errno when it cannot.
bool linkUnderFreeName(int fd, const QByteArray& prefix, QByteArray* path, StagedFileEntry* entry = nullptr);

// Whether `fd` is still the file named `path` (nothing removed or replaced the name meanwhile).
bool stillNamed(int fd, const QByteArray& path);

#endif // STAGEDFILES_H
