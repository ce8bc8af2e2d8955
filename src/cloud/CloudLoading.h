#pragma once

#include "io/PointCloudHeader.h"

#include <memory>
#include <string>

namespace qz {

class FloatArrayPointCloud;
class PointCloud;
class PointCloudFileVisitor;
class XmlElementObserver;

enum class FileKind { Xml, Binary };

// Xml when the text from the path's last "." to its end is exactly ".xml"; Binary otherwise.
FileKind fileKind(const std::string& path);

// Who uses a reader: loading, which places the XML reader's "Did XInclude inclusions" line
// itself, or anyone else.
enum class ReaderUse { Other, Loading };

// An open reader for the path's kind, or null after logging that the file could not be opened.
std::unique_ptr<PointCloudFileVisitor> createReader(const std::string& path,
                                                    ReaderUse use = ReaderUse::Other);

// Fills `header` from the file; returns its valid flag, or false when the file did not open or
// (XML) its document fails as a whole.
bool readHeader(const std::string& path, PointCloudHeader& header);

// Reads the file into `cloud`. True once a reader was open, however the reading went: the
// cloud then holds the samples read so far and the reader has logged why it stopped.
bool readCloud(const std::string& path, PointCloud& cloud);

// The whole load: header and checks, cloud creation, sample reading and octree build, with one
// reader on one open file. Returns null after writing at least one line to standard output;
// nothing stays allocated.
std::unique_ptr<FloatArrayPointCloud> loadCloud(const char* path);

// What a caller watches of a load as it goes (qzpc's commands, which read the file once).
struct LoadWatch {
    // Whether a reader opened and read a valid header (of an XML document that holds as a
    // whole), and that header.
    bool headerRead = false;
    PointCloudHeader header;
    // Where an XML document that is not well-formed ends ("the document ends inside <values>
    // at line 2041"); empty otherwise.
    std::string documentEnd;
    // Given by the caller: told of the XML elements as the reader passes them.
    XmlElementObserver* elements = nullptr;
};
std::unique_ptr<FloatArrayPointCloud> loadCloud(const char* path, LoadWatch& watch);

} // namespace qz
