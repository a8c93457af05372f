#include "src/platform/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace gatepass::platform {
namespace {

// A machine with a local root, a GlusterFS volume, NFS mounts with and without
// locks, an SMB share without byte-range locks and a bind mount of a local
// directory into the shared volume's path.
constexpr const char* kMountInfo =
    "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
    "40 32 0:45 / /srv/bbs rw,relatime - fuse.glusterfs vm:/gpvol "
    "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072\n"
    "41 32 0:46 / /mnt/nfs rw,relatime shared:7 - nfs4 files:/export "
    "rw,vers=4.2,hard,proto=tcp,local_lock=none\n"
    "42 32 0:47 / /mnt/nfs\\040nolock rw,relatime - nfs files:/old "
    "rw,vers=3,nolock,proto=tcp\n"
    "43 32 0:48 / /mnt/smb rw,relatime - cifs //files/bbs rw,vers=3.1.1,nobrl,cache=strict\n"
    "44 40 254:0 /home/doors /srv/bbs/doors rw,relatime - ext4 /dev/vda rw\n";

TEST(FileSystemIn, NamesTheMountThatHoldsTheDirectory) {
  struct Case {
    unsigned major, minor;
    const char* dir;
    const char* type;
    const char* source;
    bool network;
    bool warned;
  };
  const Case cases[] = {
      {254, 0, "/home/sam/gatepass", "ext4", "/dev/vda", false, false},
      {0, 45, "/srv/bbs/node1", "fuse.glusterfs", "vm:/gpvol", true, false},
      {0, 45, "/srv/bbs", "fuse.glusterfs", "vm:/gpvol", true, false},
      // A sibling whose name only begins like the mount point is not in it.
      {254, 0, "/srv/bbsx", "ext4", "/dev/vda", false, false},
      {0, 46, "/mnt/nfs/doors", "nfs4", "files:/export", true, false},
      {0, 47, "/mnt/nfs nolock/doors", "nfs", "files:/old", true, true},
      {0, 48, "/mnt/smb", "cifs", "//files/bbs", true, true},
      // The bind mount of a local directory below the volume is local.
      {254, 0, "/srv/bbs/doors/gatepass", "ext4", "/dev/vda", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const FileSystemFacts facts = FileSystemIn(kMountInfo, c.major, c.minor, c.dir);
    EXPECT_EQ(facts.type, c.type);
    EXPECT_EQ(facts.source, c.source);
    EXPECT_EQ(facts.network, c.network);
    EXPECT_EQ(!facts.warning.empty(), c.warned) << facts.warning;
  }
}

TEST(FileSystemIn, AMountThatKeepsItsLocksSaysWhatItCosts) {
  const FileSystemFacts nfs = FileSystemIn(kMountInfo, 0, 47, "/mnt/nfs nolock");
  EXPECT_NE(nfs.warning.find("nolock"), std::string::npos) << nfs.warning;
  const FileSystemFacts smb = FileSystemIn(kMountInfo, 0, 48, "/mnt/smb/x");
  EXPECT_NE(smb.warning.find("nobrl"), std::string::npos) << smb.warning;
}

TEST(ExamineFileSystem, KnowsTheTestsOwnDirectoryAndItsLocks) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  const FileSystemFacts facts = ExamineFileSystem(dir);
  EXPECT_FALSE(facts.type.empty());
  const std::string missing = RecordLockProblem(dir + "/gatepass-no-such-file");
  EXPECT_NE(missing.find("cannot be opened"), std::string::npos) << missing;
  const std::string file = dir + "/gatepass-lock-probe-" + std::to_string(::getpid());
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(RecordLockProblem(file), "");
  std::remove(file.c_str());
}

}  // namespace
}  // namespace gatepass::platform
