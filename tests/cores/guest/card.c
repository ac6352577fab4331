/* The memory card through the card interface, polled: the start-up sequence, a 64-block read whose
 * CRC-32 is printed, and an 8-block write of a known pattern at block 100. Exit status 1: no card;
 * 2: the write was refused. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

#define MCI_BASE 0x40400000u
#define MCI_ARGUMENT 0x008u
#define MCI_COMMAND 0x00Cu
#define MCI_RESPONSE0 0x014u
#define MCI_DATA_LENGTH 0x028u
#define MCI_DATA_CTRL 0x02Cu
#define MCI_STATUS 0x034u
#define MCI_CLEAR 0x038u
#define MCI_FIFO 0x080u

#define ENABLE 0x400u
#define SHORT (1u << 6)
#define LONG (3u << 6)
#define CMD_TIMEOUT (1u << 2)
#define TX_AVAILABLE (1u << 20)
#define RX_AVAILABLE (1u << 21)

#define READ_BLOCKS 64u
#define WRITE_BLOCKS 8u
#define WRITE_START 100u
#define RCA 0x12340000u

static inline uint32_t mci_read(uint32_t offset)
{
    return *(volatile uint32_t*)(MCI_BASE + offset);
}

static inline void mci_write(uint32_t offset, uint32_t value)
{
    *(volatile uint32_t*)(MCI_BASE + offset) = value;
}

/* Sends a command; returns its status bits before they are cleared. */
static uint32_t command(uint32_t index, uint32_t argument, uint32_t response)
{
    mci_write(MCI_ARGUMENT, argument);
    mci_write(MCI_COMMAND, index | response | ENABLE);
    const uint32_t status = mci_read(MCI_STATUS);
    mci_write(MCI_CLEAR, 0x5C4u);
    return status;
}

static uint32_t crc32_update(uint32_t crc, uint32_t word)
{
    for (int byte = 0; byte < 4; ++byte) {
        crc ^= (word >> (8 * byte)) & 0xFFu;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

int main(void)
{
    command(0, 0, 0);
    if (command(8, 0x1AA, SHORT) & CMD_TIMEOUT)
        printf("card: standard capacity\n");
    else
        printf("card: high capacity\n");
    command(55, 0, SHORT);
    if (command(41, 0x40FF8000u, SHORT) & CMD_TIMEOUT) {
        printf("card: no card\n");
        return 1;
    }
    const uint32_t ocr = mci_read(MCI_RESPONSE0);
    const uint32_t unit = (ocr & 0x40000000u) ? 1u : 512u;
    command(2, 0, LONG);
    command(3, RCA, SHORT);
    command(9, RCA, LONG);
    command(7, RCA, SHORT);
    command(16, 512, SHORT);

    command(23, READ_BLOCKS, SHORT);
    mci_write(MCI_DATA_LENGTH, READ_BLOCKS * 512u);
    mci_write(MCI_DATA_CTRL, 3);
    command(18, 0, SHORT);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t word = 0; word < READ_BLOCKS * 128u; ++word) {
        while ((mci_read(MCI_STATUS) & RX_AVAILABLE) == 0)
            ;
        crc = crc32_update(crc, mci_read(MCI_FIFO));
    }
    printf("card: read crc %08" PRIx32 "\n", ~crc);

    command(23, WRITE_BLOCKS, SHORT);
    mci_write(MCI_DATA_LENGTH, WRITE_BLOCKS * 512u);
    mci_write(MCI_DATA_CTRL, 1);
    if (command(25, WRITE_START * unit, SHORT) & CMD_TIMEOUT) {
        command(13, RCA, SHORT);
        printf("card: write refused, status %08" PRIx32 "\n", mci_read(MCI_RESPONSE0));
        return 2;
    }
    for (uint32_t block = 0; block < WRITE_BLOCKS; ++block)
        for (uint32_t word = 0; word < 128u; ++word) {
            while ((mci_read(MCI_STATUS) & TX_AVAILABLE) == 0)
                ;
            mci_write(MCI_FIFO, 0xA5000000u | (block << 16) | word);
        }
    command(13, RCA, SHORT);
    printf("card: wrote %u blocks, state %" PRIu32 "\n", WRITE_BLOCKS, (mci_read(MCI_RESPONSE0) >> 9) & 0xFu);
    return 0;
}
