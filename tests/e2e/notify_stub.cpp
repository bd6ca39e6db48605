// SPDX-License-Identifier: MIT
// Stands in for a desktop's notification server on the session bus that
// DBUS_SESSION_BUS_ADDRESS names: owns org.freedesktop.Notifications, and
// appends each Notify's texts and hints to the file it is given ("ready"
// once it owns the name).
#include <systemd/sd-bus.h>

#include <cstdio>

namespace {

FILE* g_Record = nullptr;

int OnNotify(sd_bus_message* m, void* /*data*/, sd_bus_error* /*error*/) {
  const char* app = "";
  const char* icon = "";
  const char* summary = "";
  const char* body = "";
  const char* key = "";
  uint32_t replaces = 0;
  sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
  fprintf(g_Record, "notify app=[%s] icon=[%s] summary=[%s] hints=[", app, icon, summary);
  sd_bus_message_skip(m, "as");
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0 &&
         sd_bus_message_read(m, "s", &key) > 0) {
    const char* value = nullptr;
    if (sd_bus_message_read(m, "v", "s", &value) <= 0) sd_bus_message_skip(m, "v");
    fprintf(g_Record, " %s%s%s", key, value != nullptr ? "=" : "", value != nullptr ? value : "");
    sd_bus_message_exit_container(m);
  }
  fprintf(g_Record, "]\nbody=[%s]\n", body);
  fflush(g_Record);
  return sd_bus_reply_method_return(m, "u", 1u);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char* argv[]) {
  sd_bus* bus = nullptr;
  if (argc != 2 || (g_Record = fopen(argv[1], "ae")) == nullptr || sd_bus_open_user(&bus) < 0 ||
      sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", kVtable, nullptr) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) < 0) {
    return 1;
  }
  fputs("ready\n", g_Record);
  fflush(g_Record);
  for (int r = 0; r >= 0;) {
    r = sd_bus_process(bus, nullptr);
    if (r == 0) r = sd_bus_wait(bus, UINT64_MAX);
  }
  return 1;
}
