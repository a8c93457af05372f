// The transfer adapter run as dsz, and the parts only it uses: the telnet relay,
// the receiver's tail and the transfer line. It may use src/line and src/platform.
#pragma once
