/* Loads point cloud files, sizes a value buffer from the cloud, and runs both lookups. */
#include <QZPointCloudLib.h>

#include <stdio.h>
#include <string.h>

#define QUERY_COUNT 4
/* Bounds the floats per sample so that main's fixed arrays can hold both results of every query: 2
   x 4 x 64 = 512 floats a file. */
#define MAX_VALUES 64

/* On the 4 x 4 wave example the last position lies well off the surface, so its nearest lookup
   takes the "none" branch. */
static const QZVec3 kPositions[QUERY_COUNT] = {
    {1.0f, 1.0f, 0.23f}, {2.5f, 0.5f, 0.1f}, {3.9f, 3.9f, 0.12f}, {9.0f, 9.0f, 0.0f}};
static const QZVec3 kUp = {0.0f, 0.0f, 1.0f};

static void printValues(const float* values, int32_t count) {
    int32_t i;
    printf("(");
    for (i = 0; i < count; ++i)
        printf(i ? ", %.4f" : "%.4f", values[i]);
    printf(")");
}

/* Runs the queries on one file; writes every answer into `answers` (2 x count floats a query). */
static int runFile(const char* path, float* answers, int32_t* countOut) {
    QZCloud* cloud = QZCreateCloud(path);
    int32_t count;
    int q;
    if (!cloud) {
        printf("could not load %s\n", path);
        return 0;
    }
    count = QZGetPointValueSize(cloud);
    printf("%s: valid %s, %d floats per sample\n", path, QZIsValidCloud(cloud) ? "yes" : "no",
           (int)count);
    /* Must come before the lookups, which write `count` floats per result into the caller's fixed
       array. */
    if (count > MAX_VALUES) {
        printf("  more values than this demo prints\n");
        QZDestroyCloud(cloud);
        return 0;
    }
    for (q = 0; q < QUERY_COUNT; ++q) {
        const QZVec3* at = &kPositions[q];
        /* Results are packed by the cloud's own count, not by MAX_VALUES: with 3 values, query 2
           has its nearest result at float 12 and its filtered one at 15. */
        float* nearest = answers + (size_t)(2 * q) * (size_t)count;
        float* filtered = nearest + count;
        /* A miss leaves the buffer as it was, and main later compares these bytes, so they need a
           known value. */
        memset(nearest, 0, sizeof(float) * (size_t)count);
        printf("  at (%.2f, %.2f, %.2f): nearest ", at->x, at->y, at->z);
        if (QZGetNearestPointValue(cloud, at, &kUp, 0.5f, 0.2f, nearest))
            printValues(nearest, count);
        else
            printf("none within 0.2");
        QZGetFilteredPointValue(cloud, at, &kUp, 0.5f, 0.3f, 1.0f, filtered);
        printf(", filtered ");
        printValues(filtered, count);
        printf("\n");
    }
    QZDestroyCloud(cloud);
    *countOut = count;
    return 1;
}

int main(int argc, char** argv) {
    float answers[2][2 * QUERY_COUNT * MAX_VALUES];
    int32_t counts[2] = {0, 0};
    int i;
    if (argc < 2) {
        fprintf(stderr, "usage: %s CLOUD_FILE [CLOUD_FILE]\n", argv[0]);
        return 2;
    }
    for (i = 1; i < argc && i <= 2; ++i) {
        if (!runFile(argv[i], answers[i - 1], &counts[i - 1])) return 1;
    }
    if (argc >= 3) {
        /* Equal counts mean equal layouts; only the filled part is compared, bit for bit, such as
           24 floats for 3 values. */
        const int same = counts[0] == counts[1] &&
                         memcmp(answers[0], answers[1],
                                sizeof(float) * 2 * QUERY_COUNT * (size_t)counts[0]) == 0;
        printf(same ? "both files agree on every lookup\n" : "the files disagree\n");
        return same ? 0 : 1;
    }
    return 0;
}
