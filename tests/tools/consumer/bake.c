/* A host that bakes a cloud with the writer library, in the encoding its file name selects,
 * then loads it with the loader and looks one sample up. */
#include <QZPointCloudLib.h>
#include <QZPointCloudWriter.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QZWriter* writer = QZWriterOpen(argv[1], 2);
    for (int i = 0; i < 100 && QZWriterError(writer) == NULL; ++i) {
        const float position[3] = {(float)(i % 10), (float)(i / 10), 0.0f};
        const float normal[3] = {0.0f, 0.0f, 1.0f};
        const float values[2] = {(float)i, 2.0f * (float)i};
        QZWriterAddSample(writer, position, normal, values);
    }
    if (!QZWriterClose(writer)) {
        fprintf(stderr, "bake: %s\n", QZWriterError(writer));
        QZWriterDestroy(writer);
        return 1;
    }
    QZWriterDestroy(writer);

    QZCloud* cloud = QZCreateCloud(argv[1]);
    if (!cloud) return 1;
    const QZVec3 at = {3.0f, 4.0f, 0.0f}, up = {0.0f, 0.0f, 1.0f};
    float values[2] = {0.0f, 0.0f};
    const bool found = QZGetNearestPointValue(cloud, &at, &up, 0.5f, 0.1f, values);
    printf("baked: %d values, nearest %g %g\n", (int)QZGetPointValueSize(cloud), values[0],
           values[1]);
    QZDestroyCloud(cloud);
    return found ? 0 : 1;
}
