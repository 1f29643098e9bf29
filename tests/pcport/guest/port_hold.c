/* Runs inside the guest: claims /dev/parport0 exclusively through ppdev, as another program
 * driving the port would, and keeps it until it is killed. Returns once the port is held,
 * printing the holder's process id; exits 1 if the claim is refused. */
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(void) {
  int fd = open("/dev/parport0", O_RDWR);
  if (fd < 0 || ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    perror("port_hold: /dev/parport0");
    return 1;
  }
  pid_t holder = fork();
  if (holder < 0) {
    perror("port_hold: fork");
    return 1;
  }
  if (holder > 0) {
    printf("%d\n", (int)holder);
    return 0;
  }
  /* The caller may read our output through a pipe: let it see the end of it. */
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (;;) pause();
}
