# The GPIO chips of a Raspberry Pi 5 as its kernel lays them out, made by the
# kernel's GPIO simulator (gpio-sim); sourced by init on the raspi5 board.
# Labels, sizes, line names and the lines the kernel holds are those of
# bcm2712-rpi-5-b.dts (the holders named as its drivers name them); the
# numbers are those of Raspberry Pi OS's 6.12.96 kernel, gpiochip11 to
# gpiochip15 with none below. The link that its udev rules add for old
# guides, /dev/gpiochip4 to the header's chip (pinctrl-rp1), comes later
# (link4): the scan would find it first, and so would a program that takes
# the first chip it opens, right by luck.
insmod /configfs.ko
insmod /gpio-sim.ko
mkdir -p /sys/kernel/config
mount -t configfs configfs /sys/kernel/config
sims=/sys/kernel/config/gpio-sim

# bank DEVICE LABEL NAME... : a chip of that label, a line for each name
# ("" leaves a line unnamed); NAME=HOLDER:DIRECTION has a hog hold the line.
bank() {
    local dir=$sims/$1/bank$(($(ls -d $sims/$1/bank* 2>/dev/null | wc -l))) line=0 name
    mkdir -p $dir
    echo "$2" >$dir/label
    shift 2
    echo $# >$dir/num_lines
    for name in "$@"; do
        mkdir $dir/line$line
        echo "${name%%=*}" >$dir/line$line/name
        if [ "$name" != "${name#*=}" ]; then
            mkdir $dir/line$line/hog
            name=${name#*=}
            echo "${name%:*}" >$dir/line$line/hog/name
            echo "${name#*:}" >$dir/line$line/hog/direction
        fi
        line=$((line + 1))
    done
}

# A placeholder holds gpiochip0 to gpiochip10 while the Pi's chips are made.
mkdir $sims/placeholder
for i in 0 1 2 3 4 5 6 7 8 9 10; do mkdir $sims/placeholder/bank$i; done
echo 1 >$sims/placeholder/live

# The SoC's four banks (gpio-brcmstb), then the RP1's header chip.
mkdir $sims/pi5
bank pi5 gpio-brcmstb@107d508500 - "2712_BOOT_CS_N=spi10 CS0:output-high" 2712_BOOT_MISO 2712_BOOT_MOSI \
    2712_BOOT_SCLK - - - - - - - - - PCIE_SDA PCIE_SCL - - - - "PWR_GPIO=pwr_button:input" 2712_G21_FS - - \
    BT_RTS BT_CTS BT_TXD BT_RXD "WL_ON=wl_on_reg:output-high" "BT_ON=shutdown:output-high" WIFI_SDIO_CLK \
    WIFI_SDIO_CMD
bank pi5 gpio-brcmstb@107d508520 WIFI_SDIO_D0 WIFI_SDIO_D1 WIFI_SDIO_D2 WIFI_SDIO_D3
bank pi5 gpio-brcmstb@107d517c00 RP1_SDA RP1_SCL "RP1_RUN=RP1 RUN pin:output-high" SD_IOVDD_SEL SD_PWR_ON \
    SD_CDET_N SD_FLG_N - 2712_WAKE 2712_STAT_LED - - PMIC_INT UART_TX_FS UART_RX_FS - -
bank pi5 gpio-brcmstb@107d517c20 HDMI0_SCL HDMI0_SDA HDMI1_SCL HDMI1_SDA PMIC_SCL PMIC_SDA
bank pi5 pinctrl-rp1 ID_SDA ID_SCL GPIO2 GPIO3 GPIO4 GPIO5 GPIO6 GPIO7 GPIO8 GPIO9 GPIO10 GPIO11 GPIO12 \
    GPIO13 GPIO14 GPIO15 GPIO16 GPIO17 GPIO18 GPIO19 GPIO20 GPIO21 GPIO22 GPIO23 GPIO24 GPIO25 GPIO26 GPIO27 \
    PCIE_RP1_WAKE FAN_TACH HOST_SDA HOST_SCL "ETH_RST_N=phy-reset:output-high" - \
    "CD0_IO0_MICCLK=cam0_reg:output-low" CD0_IO0_MICDAT0 RP1_PCIE_CLKREQ_N - CD0_SDA CD0_SCL CD1_SDA CD1_SCL \
    USB_VBUS_EN USB_OC_N "RP1_STAT_LED=PWR:output-high" FAN_PWM "CD1_IO0_MICCLK=cam1_reg:output-low" 2712_WAKE \
    CD1_IO1_MICDAT1 EN_MAX_USB_CUR - - - -
echo 1 >$sims/pi5/live
echo 0 >$sims/placeholder/live
rmdir $sims/placeholder/bank* $sims/placeholder

header=$(cat $sims/pi5/bank4/chip_name)
link4=$header
for chip in /dev/gpiochip*; do echo "@@ node $chip $(readlink $chip)"; done
sed -e 's/, can sleep:$/:/' -n -e 's/^\(gpiochip[0-9]*\): GPIOs \([0-9]*\)-\([0-9]*\), parent: [^,]*, \(.*\):$/\1 \4 \2 \3/p' \
    /sys/kernel/debug/gpio | while read -r chip label first last; do
    echo "@@ chip $chip $label $((last - first + 1))"
done
grep -lx GPIO22 $sims/*/bank*/line*/name | sed 's/^/@@ named /'
grep '^ gpio-' /sys/kernel/debug/gpio | grep -v '(<unused>)' | sed 's/^/@@ held /'

# The simulator shows its lines itself, without their names: GPIO22 as
# "gpio-621 (scale) output-high,pull-down", or "(<unused>) input,pull-down"
# once free, where the level is that of its value.
level22=/sys/devices/platform/$(cat $sims/pi5/dev_name)/$header/sim_gpio22/value
gpio22=$(($(sed -n "s/^$header: GPIOs \([0-9]*\)-.*/\1/p" /sys/kernel/debug/gpio) + 22))
refused_chip=/dev/gpiochip11
line22() { grep " gpio-$gpio22 " /sys/kernel/debug/gpio; }
line_level() { line22 | grep -oE 'output-(high|low)'; }
pin22() {
    case $(line22) in
        *'(<unused>) input'*) echo "line in $(sed 's/1/hi/;s/0/lo/' $level22)" ;;
        *'(<unused>) output'*) echo "line out $(sed 's/1/hi/;s/0/lo/' $level22)" ;;
        *) echo "line held" ;;
    esac
}
