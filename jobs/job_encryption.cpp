/*
 * Gives the jobs their JobEncryption: listing passes straight to MakeEncryptRecords, and writing
 * passes to the extractor's CreateOutput with the chosen prefix, so the progress window reaches
 * both through one interface.
 */
#include "jobs/job_encryption.h"

namespace tarnvault {
namespace {

class WriterEncryption final : public JobEncryption {
 public:
  RecordList ListItem(FileSystem& fs, const std::u16string& source,
                      const std::u16string& program_path) override {
    return MakeEncryptRecords(fs, source, program_path);
  }

  ArchiveResult WriteContainer(CSelfExtractor& extractor, PrefixSource& prefixes, int prefix_id,
                               const std::u16string& output_path,
                               const JobOptions& options) override {
    return extractor.CreateOutput(prefixes, prefix_id, output_path, options);
  }
};

}  // namespace

JobEncryption& ContainerEncryption() {
  // Built on the first call and the same object on every later one; it has no fields, so sharing
  // it carries no state between jobs.
  static WriterEncryption encryption;
  return encryption;
}

}  // namespace tarnvault
