// The half of a job that only encrypting needs: listing the dropped item
// and writing its container. The main program links it and hands it to
// every job (JobEnvironment::encryption); the self-decrypting stub, which
// only ever decrypts its own file, does not, and so carries no compressor,
// no listing of folders and no container writer: its bytes come in front of
// every self-decrypting program, and there is a fixed room for them.
#pragma once

#include <string>

#include "format/container.h"
#include "jobs/job_plan.h"

namespace tarnvault {

class JobEncryption {
 public:
  virtual ~JobEncryption() = default;

  // MakeEncryptRecords: the records an encryption of `source` writes.
  virtual RecordList ListItem(FileSystem& fs, const std::u16string& source,
                              const std::u16string& program_path) = 0;

  // CSelfExtractor::CreateOutput on `extractor`, which holds the records
  // and the password.
  virtual ArchiveResult WriteContainer(CSelfExtractor& extractor, PrefixSource& prefixes,
                                       int prefix_id, const std::u16string& output_path,
                                       const JobOptions& options) = 0;
};

// The one there is, over the container writer.
JobEncryption& ContainerEncryption();

}  // namespace tarnvault
