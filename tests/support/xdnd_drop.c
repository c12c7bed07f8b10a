/*
 * Drops files on whatever X window lies at a point of the screen, the way a
 * file manager does it: the XDND protocol (version 5) from the drag source's
 * side, with the files offered as "text/uri-list". Wine turns such a drop
 * into the drop a Windows program sees, so a test can drop files on a real
 * window without a person at the mouse.
 *
 *   xdnd_drop X Y PATH...   (root-window coordinates, absolute Unix paths)
 *
 * Exit status: 0 when the target accepted the drop (it was then dropped; the
 * target's XdndFinished is waited for a little but not required, as Wine
 * does not always send it), 1 when it refused it or never answered, 2 for a
 * wrong command line or no display.
 *
 * Native (Linux) helper of the Windows tests; never shipped.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>

static Display* display;
static Atom xa_aware, xa_enter, xa_position, xa_status, xa_drop, xa_finished, xa_leave;
static Atom xa_selection, xa_uri_list, xa_action_copy, xa_type_list;

static char* uri_list;

/* Waits up to `ms` for any event; false on timeout. */
static int wait_event(XEvent* event, int ms) {
  struct timeval end, now;
  gettimeofday(&end, NULL);
  end.tv_sec += ms / 1000;
  end.tv_usec += (ms % 1000) * 1000;
  if (end.tv_usec >= 1000000) {
    end.tv_sec += 1;
    end.tv_usec -= 1000000;
  }
  for (;;) {
    if (XPending(display) > 0) {
      XNextEvent(display, event);
      return 1;
    }
    gettimeofday(&now, NULL);
    if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_usec >= end.tv_usec))
      return 0;
    int fd = ConnectionNumber(display);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval step = {0, 20000};
    select(fd + 1, &set, NULL, NULL, &step);
  }
}

/* Hands the file list to whoever asks for the drag's selection. */
static void answer_selection_request(const XSelectionRequestEvent* request) {
  XSelectionEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.type = SelectionNotify;
  reply.display = request->display;
  reply.requestor = request->requestor;
  reply.selection = request->selection;
  reply.target = request->target;
  reply.time = request->time;
  reply.property = None;
  if (request->target == xa_uri_list && request->property != None) {
    XChangeProperty(display, request->requestor, request->property, xa_uri_list, 8, PropModeReplace,
                    (const unsigned char*)uri_list, (int)strlen(uri_list));
    reply.property = request->property;
  } else if (request->target == xa_type_list && request->property != None) {
    XChangeProperty(display, request->requestor, request->property, XA_ATOM, 32, PropModeReplace,
                    (const unsigned char*)&xa_uri_list, 1);
    reply.property = request->property;
  }
  XSendEvent(display, request->requestor, False, 0, (XEvent*)&reply);
  XFlush(display);
}

static void send_client_message(Window target, Atom type, long l0, long l1, long l2, long l3,
                                long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

/* The deepest window at (x, y) that says it takes drops, as a drag source
 * finds it while the pointer moves. */
static Window find_target(Window root, int x, int y) {
  Window found = None, current = root, child = None;
  int tx, ty;
  while (XTranslateCoordinates(display, root, current, x, y, &tx, &ty, &child)) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (current != root &&
        XGetWindowProperty(display, current, xa_aware, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        type != None) {
      found = current;
    }
    if (data != NULL) XFree(data);
    if (child == None) break;
    current = child;
  }
  return found;
}

/* "file:///a%20b" for "/a b": everything but unreserved characters and the
 * slash is escaped, as file managers do. */
static void append_uri(char* out, const char* path) {
  static const char hex[] = "0123456789ABCDEF";
  char* p = out + strlen(out);
  strcpy(p, "file://");
  p += 7;
  for (const unsigned char* s = (const unsigned char*)path; *s != 0; ++s) {
    if ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') ||
        strchr("-._~/", *s) != NULL) {
      *p++ = (char)*s;
    } else {
      *p++ = '%';
      *p++ = hex[*s >> 4];
      *p++ = hex[*s & 15];
    }
  }
  strcpy(p, "\r\n");
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: xdnd_drop X Y PATH...\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]);
  size_t size = 1;
  for (int i = 3; i < argc; ++i) size += strlen(argv[i]) * 3 + 10;
  uri_list = calloc(size, 1);
  if (uri_list == NULL) return 2;
  for (int i = 3; i < argc; ++i) append_uri(uri_list, argv[i]);

  display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "xdnd_drop: no X display\n");
    return 2;
  }
  xa_aware = XInternAtom(display, "XdndAware", False);
  xa_enter = XInternAtom(display, "XdndEnter", False);
  xa_position = XInternAtom(display, "XdndPosition", False);
  xa_status = XInternAtom(display, "XdndStatus", False);
  xa_drop = XInternAtom(display, "XdndDrop", False);
  xa_finished = XInternAtom(display, "XdndFinished", False);
  xa_leave = XInternAtom(display, "XdndLeave", False);
  xa_selection = XInternAtom(display, "XdndSelection", False);
  xa_uri_list = XInternAtom(display, "text/uri-list", False);
  xa_action_copy = XInternAtom(display, "XdndActionCopy", False);
  xa_type_list = XInternAtom(display, "XdndTypeList", False);

  const Window root = DefaultRootWindow(display);
  const Window target = find_target(root, x, y);
  if (target == None) {
    fprintf(stderr, "xdnd_drop: no window takes drops at %d,%d\n", x, y);
    return 1;
  }

  /* The source's own window owns the selection that carries the data. */
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, xa_selection, source, CurrentTime);
  XChangeProperty(display, source, xa_type_list, XA_ATOM, 32, PropModeReplace,
                  (const unsigned char*)&xa_uri_list, 1);

  send_client_message(target, xa_enter, (long)source, 5L << 24, (long)xa_uri_list, None, None);
  send_client_message(target, xa_position, (long)source, 0, ((long)x << 16) | (y & 0xFFFF),
                      CurrentTime, (long)xa_action_copy);

  int accepted = -1, finished = 0;
  XEvent event;
  while (!finished && wait_event(&event, accepted == 1 ? 3000 : 15000)) {
    if (event.type == SelectionRequest) {
      answer_selection_request(&event.xselectionrequest);
    } else if (event.type == ClientMessage && event.xclient.message_type == xa_status) {
      if (accepted >= 0) continue;
      accepted = (event.xclient.data.l[1] & 1) != 0;
      if (accepted) {
        send_client_message(target, xa_drop, (long)source, 0, CurrentTime, 0, 0);
      } else {
        send_client_message(target, xa_leave, (long)source, 0, 0, 0, 0);
        finished = 1;
      }
    } else if (event.type == ClientMessage && event.xclient.message_type == xa_finished) {
      finished = 1;
    }
  }
  /* Answer requests that arrive late, then let the target go. */
  while (wait_event(&event, 200)) {
    if (event.type == SelectionRequest) answer_selection_request(&event.xselectionrequest);
  }
  XDestroyWindow(display, source);
  XCloseDisplay(display);
  free(uri_list);
  if (accepted == 1) return 0;
  fprintf(stderr, "xdnd_drop: the window %s\n",
          accepted < 0 ? "never answered" : "refused the drop");
  return 1;
}
