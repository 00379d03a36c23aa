#!/bin/sh
# Boots a Raspberry Pi in QEMU with Debian's kernel and its BCM2835 GPIO
# driver, runs the program there with no environment (so the layer picks the
# chip backend itself), and checks from the kernel's side and from outside
# the guest that GPIO22 is held by the program as an output and toggles.
#   boot_test.sh BOARD PROGRAM WORKDIR
#   boot_test.sh BOARD-loopback BENCH WORKDIR SIM_SQUARE
#   boot_test.sh --prepare BOARD WORKDIR
# BOARD is raspi0 (Pi Zero: ARMv6, armel), raspi2b (Pi 2: armhf), raspi3b
# (Pi 3: arm64), raspi4b (Pi 4: arm64), raspi5 (a Pi 5's GPIO chips laid out
# by gpio-sim, raspi5_gpio.sh, on QEMU's virt machine with the Pi 4's arm64
# kernel and kit), or raspi2b-pwm or raspi4b-pwm: that
# board with GPIO22 held by a kernel PWM (module_kit.sh), where the tone
# must play through that PWM and stop when the program is killed. PROGRAM is
# a static build for the board. A -loopback board boots as its -pwm one but
# runs the benchmark's loopback reader (BENCH, a static tone_bench) on
# simulated lines (gpio-sim) that SIM_SQUARE drives, and loopback_test.sh
# judges what it said. With --prepare it only downloads and builds what the
# boot needs (kernel, busybox, kit), so that a build can make it ahead of
# the test. Needs that architecture in dpkg
# (dpkg --add-architecture ARCH; apt-get update), qemu-system-arm 10 or later
# (the Pi 4), cpio and socat.
set -eu
prepare=
if [ "$1" = --prepare ]; then
  prepare=yes board=$2 work=$(realpath -m "$3")
else
  board=$1 program=$(realpath "$2") work=$(realpath -m "$3") sim_square=${4:+$(realpath "$4")}
fi
here=$(dirname "$(realpath "$0")")

# What each board needs: Debian architecture, kernel flavour, QEMU and
# its memory (the boards accept only their own size), device tree, the
# console UART for early messages, the address of GPLEV0, and what else the
# kernel's command line must say. QEMU has no Pi 5: its stand-in is the
# virt machine with the Pi 5's core, which brings no GPIO of its own but
# the PL061 (left out, so that only the Pi 5's chips are there) and needs
# no device tree; the Pi 4 would bring its own chip with a GPIO22.
unknown_board() {
  echo "FAIL: unknown board '$board' (raspi0, raspi2b, raspi3b, raspi4b or raspi5; the Pi 2 and 4 maybe with -pwm or -loopback)"
  exit 1
}
machine=${board%%-*}
case $machine in
  raspi0)
    arch=armel flavour=rpi qemu=qemu-system-arm memory=512M soc=
    dtb=bcm2835-rpi-zero.dtb uart=0x20201000 gplev0=0x20200034
    # QEMU does not model the power domains: without this the kernel panics.
    extra=initcall_blacklist=bcm2835_power_driver_init ;;
  raspi2b)
    arch=armhf flavour=armmp qemu=qemu-system-arm memory=1G soc=bcm2836
    dtb=bcm2836-rpi-2-b.dtb uart=0x3f201000 gplev0=0x3f200034 extra= ;;
  raspi3b)
    arch=arm64 flavour=arm64 qemu=qemu-system-aarch64 memory=1G soc=bcm2837
    dtb=bcm2837-rpi-3-b.dtb uart=0x3f201000 gplev0=0x3f200034 extra= ;;
  raspi4b)
    arch=arm64 flavour=arm64 qemu=qemu-system-aarch64 memory=2G soc=bcm2838
    dtb=bcm2711-rpi-4-b.dtb uart=0xfe201000 gplev0=0xfe200034
    # Clocks and interrupt and I2C blocks that QEMU does not model: the kernel dies without this.
    extra="clk_ignore_unused initcall_blacklist=brcmstb_l2_driver_init,brcmstb_i2c_driver_init" ;;
  raspi5)
    arch=arm64 flavour=arm64 qemu=qemu-system-aarch64 memory=1G soc=
    dtb= uart=0x09000000 gplev0= extra=initcall_blacklist=pl061_gpio_driver_init ;;
  *) unknown_board ;;
esac
loopback=
case ${board#"$machine"} in
  '') ;;
  -pwm) [ "$machine" != raspi5 ] || unknown_board ;;
  -loopback) loopback=yes ;;
  *) unknown_board ;;
esac
mkdir -p "$work"
cd "$work"

# Debian's 6.12 kernel from backports (the series Raspberry Pi OS ships), and busybox.
if [ ! -d "busybox-$arch" ]; then
  apt-get download "busybox-static:$arch" >download.log 2>&1 || { cat download.log; exit 1; }
  dpkg-deb -x busybox-static_*_"$arch".deb "busybox-$arch"
fi
pwm=
[ "$board" = "$machine" ] || pwm=yes
if [ -n "$pwm" ] || [ "$machine" = raspi5 ]; then
  # A board's -pwm and -loopback boots share its kit, and the Pi 5 the Pi 4's.
  kit=$(dirname "$work")/pwm-kit-$arch
  sh "$here/module_kit.sh" "$arch" "$kit"
  vmlinuz=$kit/vmlinuz dtb=${dtb:+$kit/board.dtb} watchdog=$(ls "$kit"/bcm2835_wdt.ko.xz 2>/dev/null || true)
  [ "$machine" != raspi5 ] || watchdog=
else
  # Boards of one architecture share its kernel.
  kernel=$(dirname "$work")/kernel-$arch-$flavour
  sh "$here/debian_kernel.sh" "$arch" "$flavour" "$kernel" >/dev/null
  vmlinuz=$(ls "$kernel"/x/boot/vmlinuz-*)
  dtb=$(find "$kernel/x/usr/lib" -name "$dtb" | head -n 1)
  watchdog=$(find "$kernel/x/lib/modules" -name 'bcm2835_wdt.ko*' | head -n 1)
fi

[ -z "$prepare" ] || exit 0

rm -rf root && mkdir -p root/bin
cp "busybox-$arch/bin/busybox" root/bin/busybox
cp "$here/init" root/init
# Built into some kernels, a module in others; without it poweroff hangs.
[ -z "$watchdog" ] || cp "$watchdog" root/bcm2835_wdt.ko
[ -z "$pwm" ] || cp "$kit/pwm-gpio.ko" root/pwm-gpio.ko
if [ -n "$loopback" ] || [ "$machine" = raspi5 ]; then
  cp "$kit/gpio-sim.ko" root/gpio-sim.ko
  cp "$kit/configfs.ko.xz" root/configfs.ko
fi
[ "$machine" != raspi5 ] || cp "$here/raspi5_gpio.sh" root/gpio-layout.sh
if [ -z "$loopback" ]; then
  cp "$program" root/scale
  chmod +x root/scale
  # The guard's helper where the layer looks first (the program's tree's
  # libexec), but not on the Pi Zero: its download is the program alone,
  # and the guard there is a fork of it.
  if [ "$machine" != raspi0 ]; then
    mkdir -p root/libexec
    cp "$(dirname "$program")/../libexec/scalegpio-watch" root/libexec/
  fi
else
  cp "$program" root/tone_bench
  cp "$sim_square" root/sim_square
  chmod +x root/tone_bench root/sim_square
fi
chmod +x root/init
(cd root && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >initrd.gz

# One boot: QEMU runs the guest, and from outside it QEMU's own model of the
# GPIO level register (GPLEV0) is read through its monitor until the guest
# says it is done. Why each of QEMU's and the kernel's settings below, with
# the figures behind them: doc/boards.md, "Time of their own". The guard only
# ends a guest that hangs: three times the slowest seen (340 s).
guard=1020
rm -f monitor.sock levels.log
icount=auto
[ -z "$loopback" ] || icount=4
# Where a thread times the tone, the kernel keeps a released output as it
# was, as Raspberry Pi OS's kernels do (Debian's give it back as an input):
# only the layer's guard can then leave the pin low and an input.
# (Not the Pi 5's simulated lines: a released one returns to its pull.)
[ -n "$pwm" ] || [ "$machine" = raspi5 ] || extra="$extra pinctrl_bcm2835.persist_gpio_outputs=1"
# Restarts at once after a kill, as a service manager makes them.
restarts=20
extra="$extra restarts=$restarts"
started=$(date +%s)
# Not for the loopback: its guest must never idle (the three spinning cores
# keep its clock counting instructions, never the host's time), or a busy
# host makes its edges late (19 ms seen).
one_core=
[ -z "$soc" ] || [ -n "$loopback" ] || one_core="-global $soc.enabled-cpus=1"
model="-M $machine"
[ "$machine" != raspi5 ] || model="-M virt -cpu cortex-a76 -nic none"
timeout $guard "$qemu" $model $one_core -icount shift=$icount -m "$memory" -nographic -no-reboot \
  -kernel "$vmlinuz" ${dtb:+-dtb "$dtb"} -initrd initrd.gz \
  -append "console=ttyAMA0 earlycon=pl011,$uart rdinit=/init panic=-1 maxcpus=1 cryptomgr.notests $extra" \
  -monitor unix:monitor.sock,server=on,wait=off \
  </dev/null >serial.log 2>&1 &
qemu_pid=$!
# (The Pi 5's lines are read inside the guest, from gpio-sim's side.)
if [ -z "$loopback" ] && [ -n "$gplev0" ]; then
  until grep -q '@@ start' serial.log 2>/dev/null || ! kill -0 $qemu_pid 2>/dev/null; do
    sleep 1
  done
  sleep 1
  hex=${gplev0#0x}
  while kill -0 $qemu_pid 2>/dev/null && ! grep -q '@@ done' serial.log; do
    phase=playing
    grep -q '@@ killed' serial.log && phase=killed
    grep -q '@@ more' serial.log && phase=more
    echo "xp /1wx $gplev0" | socat -t 0.3 - UNIX-CONNECT:monitor.sock 2>/dev/null |
      tr -d '\r' | grep -o "0*$hex: 0x[0-9a-f]*" | sed "s/^/$phase /" >>levels.log || true
    sleep 0.2
  done
fi
wait $qemu_pid || true
took=$(($(date +%s) - started))
echo "the guest ran ${took} s (guard ${guard} s)"
[ $((took * 2)) -le $guard ] || echo "NOTE: the guest ran ${took} s, over half of its ${guard} s guard"
tr -d '\r' <serial.log >console.log

fail=0
check() { # description, command...
  what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
[ -z "$loopback" ] || . "$here/loopback_test.sh"
grep '^@@' console.log || true
[ -z "$gplev0" ] || echo "GPLEV0 samples: $(wc -l <levels.log 2>/dev/null || echo 0)"
check "the guest ran the program to the end" grep -q '^@@ done' console.log
lines=$(grep -E '^  [0-7]$' console.log | head -n 4 | tr -d ' \n')
check "it printed 0, 1, 2, 3 in order (got '$lines')" [ "$lines" = "0123" ]
holder=scale
[ -z "$pwm" ] || holder=pwm_gpio22
# GPIO22 held as an output, as gpiolib shows it or, on the Pi 5, the simulator.
held="GPIO22.*$holder.* out" high=' hi' low=' lo'
[ "$machine" != raspi5 ] || held="[(]$holder[)] output" high=-high low=-low
check "GPIO22 is held by $holder as an output" grep -Eq "^@@ line .*$held" console.log
check "GPIO22 was seen high" grep -Eq "^@@ line .*$held$high" console.log
check "GPIO22 was seen low" grep -Eq "^@@ line .*$held$low" console.log
# Bit 22 of GPLEV0: 0x4 in the sixth hex digit from the right.
set_bit=': 0x[0-9a-f]*[4567cdef][0-9a-f]{5}$'
clear_bit=': 0x([0-9a-f]*[012389ab])?[0-9a-f]{5}$'
refused=/dev/gpiochip1
if [ -n "$gplev0" ]; then
  check "GPLEV0 bit 22 was seen set" grep -Eq "^playing .*$set_bit" levels.log
  check "GPLEV0 bit 22 was seen clear" grep -Eq "^playing .*$clear_bit" levels.log
else
  # The Pi 5's chips in its kernel's order, and the line read on gpio-sim's side.
  refused=/dev/gpiochip11
  chips=$(sed -n 's/^@@ chip //p' console.log | tr '\n' ,)
  check "the SoC's four chips, then pinctrl-rp1 (got '$chips')" [ "$chips" = "gpiochip11 gpio-brcmstb@107d508500 \
32,gpiochip12 gpio-brcmstb@107d508520 4,gpiochip13 gpio-brcmstb@107d517c00 17,gpiochip14 gpio-brcmstb@107d517c20 \
6,gpiochip15 pinctrl-rp1 54," ]
  check "/dev/gpiochip4 links to pinctrl-rp1" grep -q '^@@ link node gpiochip15$' console.log
  check "one line is named GPIO22, pinctrl-rp1's" grep -qx '@@ named .*/pi5/bank4/line22/name' console.log
  check "the kernel holds 9 lines, ETH_RST_N's among them" sh -c "[ \$(grep -c '^@@ held ' console.log) -eq 9 ] &&
    grep -q '^@@ held .*(phy-reset) output' console.log"
  check "GPIO_CHIP=/dev/gpiochip4: GPIO22 is held by scale, seen high and low" sh -c "
    grep -q '^@@ link line .*(scale) output-high' console.log && grep -q '^@@ link line .*(scale) output-low' console.log"
  check "and after its kill GPIO22 is low and an input" grep -q '^@@ link killed line in lo$' console.log
fi
if [ "$arch" = arm64 ]; then
  # A chip that names its lines, but has no GPIO22 (the Pi 3 and 4's firmware
  # expander, a Pi 5's first chip): no stray line is driven.
  check "a named chip without GPIO22 is refused" \
    grep -q "^@@ chip1 gpio: pin 3: no line named GPIO22 on $refused" console.log
fi
if [ -z "$pwm" ]; then
  if [ "$machine" != raspi5 ]; then
    check "the kernel keeps a released output driven" grep -q '^@@ persist Y$' console.log
  else
    echo "skipped: the kernel keeps a released output driven (the simulator returns it to its pull)"
  fi
  check "after the kill of its process group GPIO22 is let go" \
    sh -c "grep -q '^@@ after ' console.log && ! grep -q '^@@ after .*scale' console.log"
  check "and left low and an input" grep -Eq '^@@ killed (function gpio_in|line) in lo$' console.log
  early=$(grep -cE '^@@ early [0-9]+ms (function gpio_in|line) in lo$' console.log || true)
  check "after each of 10 kills in the first 500 ms GPIO22 is low and an input ($early)" [ "$early" -eq 10 ]
  check "its line's guard killed alone, another one guards it" \
    grep -Eq '^@@ guards before [0-9]+ after [0-9]+ $' console.log
  check "and the program says so" grep -q "^@@ guarded said gpio: .*watcher process was killed; started another" console.log
  check "killed in turn, it leaves GPIO22 low and an input" grep -Eq '^@@ guarded end (function gpio_in|line) in lo$' console.log
else
  check "the program reported nothing while it played" \
    sh -c "! sed -n '/^@@ start/,/^@@ killed/p' console.log | grep -q '^gpio: '"
  # The scale's periods in ns, 262 to 525 Hz.
  seen=$(grep -oE '^@@ pwm [0-9]+ 1$' console.log | cut -d' ' -f3 | sort -u |
         grep -cxE '3816794|3401361|3030303|2865330|2551020|2272727|2024291|1904762' || true)
  check "the PWM played at least three of the scale's periods (saw $seen)" [ "$seen" -ge 3 ]
  # A thread that timed a 262 Hz tone would sleep at least once an edge, 1048
  # times in 2 s; the program whose kernel PWM times it sleeps once a note
  # (4 times) and writes 4 lines. 100 is ten times under the one and far
  # above the other. (A thread added to sleep 1.9 ms at a time was counted
  # 385 times: the emulated Pi cannot wake it as often as asked.)
  switches=$(sed -n 's/^@@ switches \([0-9]*\)$/\1/p' console.log)
  check "the program's threads went to sleep at most 100 times in 2 s (${switches:-none})" \
    [ "${switches:-999}" -le 100 ]
  check "a second after SIGKILL of its process group the PWM it exported is gone" \
    grep -Eq '^@@ killed pwm gone$' console.log
  check "then GPIO22 stays low" sh -c "! grep -Eq '^@@ after .* out hi' console.log"
  early=$(grep -cE '^@@ early [0-9]+ms gone out lo$' console.log || true)
  check "after each of 10 kills in the first 500 ms nothing is exported and GPIO22 is low ($early)" \
    [ "$early" -eq 10 ]
  first=$(sed -n 's/^@@ first \([0-9]*\)$/\1/p' console.log)
  check "a second program on the PWM is refused, naming the first (pid ${first:-none})" \
    grep -q "^@@ second gpio: .*in use by another program (pid ${first:-none})" console.log
  playing=$(grep -E '^@@ survivor on [0-9]+$' console.log | sort -u | wc -l)
  check "the first still plays once the second is killed ($playing periods)" [ "$playing" -ge 2 ]
  check "its watcher killed alone, another one watches" \
    grep -Eq '^@@ guards before [0-9]+ after [0-9]+ $' console.log
  check "and the program says so" grep -q "^gpio: .*watcher process was killed; started another" console.log
  check "killed in turn, it leaves nothing exported and GPIO22 low" grep -q '^@@ end gone out lo$' console.log
  check "GPIO22 held under a PWM's name (pwm_gpio23, on GPIO23) is busy" \
    grep -q '^@@ impostor gpio: .*line busy, held by "pwm_gpio23"' console.log
  check "and that PWM is left alone" grep -q '^@@ impostor pwm untouched$' console.log
fi
guard=/libexec/scalegpio-watch
[ "$machine" != raspi0 ] || guard=/scale
check "the guard runs $guard" grep -qx "@@ guard exe $guard" console.log
handed=$(grep -cE '^@@ restart [0-9]+ handed$' console.log || true)
check "killed and started again at once, $restarts times, each run is handed the pin ($handed)" [ "$handed" -eq "$restarts" ]
# From outside the guest, whichever timing: low once the program is killed.
if [ -n "$gplev0" ]; then
  check "GPLEV0 bit 22 stays clear after the kill" sh -c "! grep -Eq '^killed .*$set_bit' levels.log"
  check "GPLEV0 was sampled after the kill" grep -q '^killed ' levels.log
fi
if [ $fail -ne 0 ]; then
  echo "--- console (last 60 lines)"
  tail -n 60 console.log
fi
exit $fail
