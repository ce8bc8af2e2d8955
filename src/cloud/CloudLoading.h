#pragma once

#include "io/ValueCountLimits.h"

#include <memory>
#include <string>

namespace qz {

class FloatArrayPointCloud;
class PointCloud;
class PointCloudFileVisitor;
struct PointCloudHeader;

enum class FileKind { Xml, Binary };

// Xml when the text from the path's last "." to its end is exactly ".xml"; Binary otherwise.
FileKind fileKind(const std::string& path);

// An open reader for the path's kind, or null after logging that the file could not be opened.
// `check` tells the reader whether the cloud's value count is still to be checked.
std::unique_ptr<PointCloudFileVisitor>
createReader(const std::string& path, ValueCountCheck check = ValueCountCheck::ByReader);

// Fills `header` from the file; returns its valid flag, or false when the file did not open.
bool readHeader(const std::string& path, PointCloudHeader& header);

// Reads the file into `cloud`. True once a reader was open, however the reading went: the
// cloud then holds the samples read so far and the reader has logged why it stopped. Loading
// passes ValueCountCheck::DoneByLoading, having checked the cloud's value count itself.
bool readCloud(const std::string& path, PointCloud& cloud,
               ValueCountCheck check = ValueCountCheck::ByReader);

// The whole load: header probe and checks, cloud creation, sample reading and octree build.
// Returns null after writing at least one line to standard output; nothing stays allocated.
std::unique_ptr<FloatArrayPointCloud> loadCloud(const char* path);

} // namespace qz
