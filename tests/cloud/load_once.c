/* Loads the cloud FILE once through the library's interface: the library's lines on standard
   output, then "cloud: V values" or "cloud: null". */
#include "QZPointCloudLib.h"

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QZCloud* cloud = QZCreateCloud(argv[1]);
    if (cloud)
        printf("cloud: %d values\n", QZGetPointValueSize(cloud));
    else
        printf("cloud: null\n");
    QZDestroyCloud(cloud);
    return 0;
}
