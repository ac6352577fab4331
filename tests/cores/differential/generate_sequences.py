#!/usr/bin/env python3
"""Writes RV32IMAC assembly programs of random instruction sequences for the differential test.

Every program runs its sequences one after the other. A sequence loads known values into the
registers it may write, runs random integer, multiply/divide, compressed, load/store, atomic and
control-flow instructions, then stores x1..x31 and a copy of the scratch buffer into its block of
the dump area. At the end the program writes the dump area to standard output (Linux write) and
exits, so a user-mode emulator shows the dump; a hart running the raw image stops at that ecall and
the dump is read from its memory.

Reserved registers, never written by a sequence: sp and s0 hold the scratch buffer's address (the
bases of the stack-pointer and register compressed loads and stores), tp the next dump block.

The image starts with a header the test reads (little-endian words at the load address):
  +0  j main           +4  magic "DIFF"       +8  dump area address
  +12 block size       +16 sequence count      +20 address of the write ecall
  +24 address of the trap loop (the hart's mtvec)   +28 scratch buffer address
Each sequence is marked in the source by "# sequence <k> seed <seed>" and "# end of sequence <k>".

Output is a function of the arguments only: every sequence has its own seed derived from the base
seed, the program and its index.
"""

import argparse
import os
import random
import sys

BUFFER_SIZE = 128
BLOCK_SIZE = 31 * 4 + BUFFER_SIZE
MAGIC = 0x46464944  # "DIFF"

ABI = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0", "a1", "a2", "a3", "a4", "a5",
       "a6", "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"]
RESERVED = {2, 4, 8}
WRITABLE = [r for r in range(1, 32) if r not in RESERVED]
COMPRESSED = list(range(8, 16))               # registers of the 3-bit compressed fields
COMPRESSED_WRITABLE = [r for r in COMPRESSED if r not in RESERVED]

EDGE_VALUES = [0, 1, 2, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFF, 0x80000001, 31, 32, 33,
               0xFFFFF800, 0x7FF, 0x800, 0xFFFF, 0x8000, 0xFFFF8000, 0xFF, 0x80, 0xFFFFFF80, 0x55555555,
               0xAAAAAAAA, 0x0000001F, 0xFFFFFFE0]
EDGE_IMMEDIATES = [0, 1, -1, 2047, -2048, 2046, -2047, 31, 32, -32, 0x7F, 0x80, -0x80, 0x555, -0x556]

R_OPS = ["add", "sub", "sll", "slt", "sltu", "xor", "srl", "sra", "or", "and"]
M_OPS = ["mul", "mulh", "mulhsu", "mulhu", "div", "divu", "rem", "remu"]
I_OPS = ["addi", "slti", "sltiu", "xori", "ori", "andi"]
SHIFT_OPS = ["slli", "srli", "srai"]
BRANCH_OPS = ["beq", "bne", "blt", "bge", "bltu", "bgeu"]
LOADS = [("lb", 1), ("lbu", 1), ("lh", 2), ("lhu", 2), ("lw", 4)]
STORES = [("sb", 1), ("sh", 2), ("sw", 4)]
AMO_OPS = ["amoswap.w", "amoadd.w", "amoxor.w", "amoand.w", "amoor.w", "amomin.w", "amomax.w", "amominu.w",
           "amomaxu.w"]


def x(r):
    return ABI[r]


class Source:
    """Assembly lines with the assembler's compression switched per instruction."""

    def __init__(self):
        self.lines = []
        self.rvc = None

    def mode(self, rvc):
        if rvc != self.rvc:
            self.lines.append("    .option rvc" if rvc else "    .option norvc")
            self.rvc = rvc

    def op(self, text, rvc=False):
        self.mode(rvc)
        self.lines.append("    " + text)

    def label(self, name):
        self.lines.append(name + ":")

    def raw(self, text):
        self.lines.append(text)


class Sequence:
    def __init__(self, rng, src, name):
        self.rng = rng
        self.src = src
        self.name = name
        self.labels = 0

    def new_label(self):
        self.labels += 1
        return ".L%s_%d" % (self.name, self.labels)

    # Operand choices.
    def value(self):
        r = self.rng.random()
        if r < 0.45:
            return self.rng.choice(EDGE_VALUES)
        if r < 0.7:
            return self.rng.randint(-64, 64) & 0xFFFFFFFF
        return self.rng.getrandbits(32)

    def imm12(self):
        if self.rng.random() < 0.5:
            return self.rng.choice(EDGE_IMMEDIATES)
        return self.rng.randint(-2048, 2047)

    def rd(self, exclude=()):
        return self.rng.choice([r for r in WRITABLE if r not in exclude])

    def rs(self):
        # Mostly registers set by the sequence, sometimes x0 or a reserved one.
        if self.rng.random() < 0.08:
            return self.rng.choice([0, 2, 4, 8])
        return self.rng.choice(WRITABLE)

    def auto(self):
        # Uncompressed encoding or whatever the assembler compresses it to.
        return self.rng.random() < 0.5

    # Instruction groups; each writes only registers of WRITABLE outside `exclude`.
    def alu(self, exclude=()):
        kind = self.rng.random()
        if kind < 0.35:
            self.src.op("%s %s, %s, %s" % (self.rng.choice(R_OPS), x(self.rd(exclude)), x(self.rs()), x(self.rs())),
                        self.auto())
        elif kind < 0.55:
            self.src.op("%s %s, %s, %d" % (self.rng.choice(I_OPS), x(self.rd(exclude)), x(self.rs()), self.imm12()),
                        self.auto())
        elif kind < 0.7:
            shamt = self.rng.choice([0, 1, 31, self.rng.randint(0, 31)])
            self.src.op("%s %s, %s, %d" % (self.rng.choice(SHIFT_OPS), x(self.rd(exclude)), x(self.rs()), shamt),
                        self.auto())
        elif kind < 0.8:
            imm = self.rng.choice([0, 1, 0x80000, 0xFFFFF, self.rng.getrandbits(20)])
            self.src.op("%s %s, 0x%x" % (self.rng.choice(["lui", "auipc"]), x(self.rd(exclude)), imm), self.auto())
        else:
            self.compressed_alu(exclude)

    def muldiv(self, exclude=()):
        op = self.rng.choice(M_OPS)
        if self.rng.random() < 0.3:
            # Divisor 0 or -1 against INT_MIN and friends.
            a, b = self.rd(exclude), self.rd(exclude)
            while b == a:
                b = self.rd(exclude)
            self.src.op("li %s, 0x%x" % (x(a), self.rng.choice([0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0, 1, 7])),
                        self.auto())
            self.src.op("li %s, 0x%x" % (x(b), self.rng.choice([0, 0xFFFFFFFF, 1, 0x80000000])), self.auto())
            self.src.op("%s %s, %s, %s" % (op, x(self.rd(exclude)), x(a), x(b)))
        else:
            self.src.op("%s %s, %s, %s" % (op, x(self.rd(exclude)), x(self.rs()), x(self.rs())))

    def compressed_alu(self, exclude=()):
        cw = [r for r in COMPRESSED_WRITABLE if r not in exclude]
        rng = self.rng
        kind = rng.randrange(12)
        nz6 = lambda: rng.choice([v for v in range(-32, 32) if v != 0])
        if kind == 0:
            self.src.op("c.li %s, %d" % (x(self.rd(exclude)), rng.randint(-32, 31)), True)
        elif kind == 1:
            imm = rng.choice([rng.randint(1, 31), rng.randint(0xFFFE0, 0xFFFFF)])
            self.src.op("c.lui %s, 0x%x" % (x(self.rd(exclude)), imm), True)
        elif kind == 2:
            self.src.op("c.addi %s, %d" % (x(self.rd(exclude)), nz6()), True)
        elif kind == 3:
            self.src.op("c.addi4spn %s, sp, %d" % (x(rng.choice(cw)), 4 * rng.randint(1, 255)), True)
        elif kind == 4:
            self.src.op("c.slli %s, %d" % (x(self.rd(exclude)), rng.randint(1, 31)), True)
        elif kind == 5:
            self.src.op("%s %s, %d" % (rng.choice(["c.srli", "c.srai"]), x(rng.choice(cw)), rng.randint(1, 31)), True)
        elif kind == 6:
            self.src.op("c.andi %s, %d" % (x(rng.choice(cw)), rng.randint(-32, 31)), True)
        elif kind == 7:
            self.src.op("c.mv %s, %s" % (x(self.rd(exclude)), x(rng.randint(1, 31))), True)
        elif kind == 8:
            self.src.op("c.add %s, %s" % (x(self.rd(exclude)), x(rng.randint(1, 31))), True)
        elif kind == 9:
            op = rng.choice(["c.sub", "c.xor", "c.or", "c.and"])
            self.src.op("%s %s, %s" % (op, x(rng.choice(cw)), x(rng.choice(COMPRESSED))), True)
        elif kind == 10:
            self.src.op("c.nop", True)
        else:
            self.src.op("nop", self.auto())

    def load_store(self, exclude=()):
        rng = self.rng
        store = rng.random() < 0.45
        name, size = rng.choice(STORES if store else LOADS)
        base_kind = rng.random()
        if base_kind < 0.3:
            base, low, high = rng.choice([2, 8]), 0, BUFFER_SIZE - size
        elif base_kind < 0.6:
            # Any 12-bit offset: the base is the buffer position minus the offset.
            base = self.rd(exclude)
            offset = rng.choice([-2048, 2047, rng.randint(-2048, 2047)])
            position = size * rng.randrange(BUFFER_SIZE // size)
            self.src.op("li %s, %d" % (x(base), position - offset), self.auto())
            self.src.op("add %s, %s, %s" % (x(base), x(base), x(rng.choice([2, 8]))), self.auto())
            if store:
                self.src.op("%s %s, %d(%s)" % (name, x(self.rs()), offset, x(base)))
            else:
                self.src.op("%s %s, %d(%s)" % (name, x(self.rd(exclude)), offset, x(base)))
            return
        else:
            # A computed base inside the buffer, reached with negative and positive offsets.
            base = self.rd(exclude)
            shift = rng.randrange(0, BUFFER_SIZE + 1, 4)
            self.src.op("addi %s, %s, %d" % (x(base), x(rng.choice([2, 8])), shift), self.auto())
            low, high = -shift, BUFFER_SIZE - size - shift
        offset = rng.randrange(low, high + 1, size)  # low is a multiple of 4: aligned accesses only
        if store:
            self.src.op("%s %s, %d(%s)" % (name, x(self.rs()), offset, x(base)), self.auto())
        else:
            self.src.op("%s %s, %d(%s)" % (name, x(self.rd(exclude)), offset, x(base)), self.auto())

    def compressed_load_store(self, exclude=()):
        rng = self.rng
        cw = [r for r in COMPRESSED_WRITABLE if r not in exclude]
        offset = 4 * rng.randrange(BUFFER_SIZE // 4)
        kind = rng.randrange(6)
        if kind == 0:
            self.src.op("c.lw %s, %d(s0)" % (x(rng.choice(cw)), offset), True)
        elif kind == 1:
            self.src.op("c.sw %s, %d(s0)" % (x(rng.choice(COMPRESSED)), offset), True)
        elif kind in (2, 3):
            # A base other than s0 in the 3-bit field.
            base = rng.choice(cw)
            shift = 4 * rng.randrange(BUFFER_SIZE // 4)
            self.src.op("addi %s, s0, %d" % (x(base), shift), self.auto())
            offset = 4 * rng.randrange((BUFFER_SIZE - shift) // 4)
            if kind == 2:
                self.src.op("c.lw %s, %d(%s)" % (x(rng.choice(cw)), offset, x(base)), True)
            else:
                self.src.op("c.sw %s, %d(%s)" % (x(rng.choice(COMPRESSED)), offset, x(base)), True)
        elif kind == 4:
            self.src.op("c.lwsp %s, %d(sp)" % (x(self.rd(exclude)), offset), True)
        else:
            self.src.op("c.swsp %s, %d(sp)" % (x(self.rs()), offset), True)

    def atomic(self, exclude=()):
        rng = self.rng
        base = self.rd(exclude)
        self.src.op("addi %s, s0, %d" % (x(base), rng.randrange(0, BUFFER_SIZE, 4)), self.auto())
        rest = [r for r in exclude] + [base]
        if rng.random() < 0.7:
            self.src.op("%s %s, %s, (%s)" % (rng.choice(AMO_OPS), x(self.rd(rest)), x(self.rs()), x(base)))
        else:
            self.src.op("lr.w %s, (%s)" % (x(self.rd(rest)), x(base)))
            self.src.op("sc.w %s, %s, (%s)" % (x(self.rd(exclude)), x(self.rs()), x(base)))

    def stack_pointer(self, exclude=()):
        # sp moves and comes back (c.addi16sp, or addi the assembler may compress); its value is read
        # in between.
        rng = self.rng
        step = 16 * rng.choice([v for v in range(-31, 32) if v != 0])
        explicit = rng.random() < 0.5
        self.src.op(("c.addi16sp sp, %d" if explicit else "addi sp, sp, %d") % step, True if explicit else self.auto())
        if rng.random() < 0.5:
            self.src.op("c.mv %s, sp" % x(self.rd(exclude)), True)
        else:
            self.src.op("add %s, %s, sp" % (x(self.rd(exclude)), x(self.rs())), self.auto())
        self.src.op(("c.addi16sp sp, %d" if explicit else "addi sp, sp, %d") % -step, True if explicit else self.auto())

    def zero_destination(self, exclude=()):
        # Results written to x0 are dropped (uncompressed: the compressed forms with rd = x0 are hints).
        rng = self.rng
        kind = rng.randrange(4)
        if kind == 0:
            self.src.op("%s zero, %s, %s" % (rng.choice(R_OPS + M_OPS), x(self.rs()), x(self.rs())))
        elif kind == 1:
            self.src.op("%s zero, %s, %d" % (rng.choice(I_OPS), x(self.rs()), self.imm12()))
        elif kind == 2:
            self.src.op("lui zero, 0x%x" % rng.getrandbits(20))
        else:
            name, size = rng.choice(LOADS)
            self.src.op("%s zero, %d(s0)" % (name, size * rng.randrange(BUFFER_SIZE // size)))

    def far_branch(self, exclude=()):
        # Jumps forward and a conditional branch backward across padding (zero halfwords, which
        # trap if run), so that the high offset bits count:
        #       j start;  back: <alu>; j end;  <padding>;  start: b<cond> back; <alu>;  end:
        rng = self.rng
        r = rng.random()
        if r < 0.6:
            pad = 2 * rng.randint(0, 100)
        elif r < 0.97:
            pad = 2 * rng.randint(100, 1950)
        else:
            pad = 2 * rng.randint(2048, 32767)  # beyond the conditional branch's reach: jal only
        start, back, end = self.new_label(), self.new_label(), self.new_label()
        short = pad < 1900

        def jump(target):
            if short and rng.random() < 0.5:
                self.src.op("c.j %s" % target, True)
            else:
                self.src.op("jal %s, %s" % (x(rng.choice([0, self.rd(exclude)])), target))

        jump(start if pad < 3900 else end)
        self.src.label(back)
        self.alu(exclude)
        jump(end)
        self.src.raw("    .skip %d" % pad)
        if pad < 3900:
            self.src.label(start)
            if pad < 200 and rng.random() < 0.5:
                self.src.op("%s %s, %s" % (rng.choice(["c.beqz", "c.bnez"]), x(rng.choice(COMPRESSED)), back), True)
            else:
                self.src.op("%s %s, %s, %s" % (rng.choice(BRANCH_OPS), x(self.rs()), x(self.rs()), back))
            self.alu(exclude)
        self.src.label(end)

    def skipped(self, exclude=()):
        for _ in range(self.rng.randint(1, 3)):
            self.alu(exclude)

    def branch(self, exclude=()):
        rng = self.rng
        target = self.new_label()
        kind = rng.random()
        if kind < 0.5:
            self.src.op("%s %s, %s, %s" % (rng.choice(BRANCH_OPS), x(self.rs()), x(self.rs()), target), self.auto())
        elif kind < 0.7:
            self.src.op("%s %s, %s" % (rng.choice(["c.beqz", "c.bnez"]), x(rng.choice(COMPRESSED)), target), True)
        elif kind < 0.85:
            self.src.op("jal %s, %s" % (x(self.rd(exclude)), target), self.auto())
        else:
            self.src.op("%s %s" % (rng.choice(["c.j", "c.jal", "j"]), target), True)
        self.skipped(exclude)
        self.src.label(target)

    def indirect_jump(self, exclude=()):
        # auipc + jalr (or addi + c.jr/c.jalr) over uncompressed instructions of known size.
        rng = self.rng
        t = self.rd(exclude)
        skip = rng.randint(0, 3)
        inner = [r for r in exclude] + [t]
        kind = rng.randrange(3)
        self.src.op("auipc %s, 0" % x(t))
        if kind == 0:
            # jalr clears bit 0 of the target.
            self.src.op("jalr %s, %s, %d" % (x(self.rd(exclude)), x(t), 8 + 4 * skip + rng.randint(0, 1)))
        else:
            self.src.op("addi %s, %s, %d" % (x(t), x(t), 10 + 4 * skip))
            self.src.op("%s %s" % ("c.jr" if kind == 1 else "c.jalr", x(t)), True)
        for _ in range(skip):
            self.src.op("%s %s, %s, %s" % (rng.choice(R_OPS), x(self.rd(inner)), x(self.rs()), x(self.rs())))
        self.src.mode(False)

    def loop(self, exclude=()):
        rng = self.rng
        counter = self.rd(exclude)
        inner = [r for r in exclude] + [counter]
        top = self.new_label()
        self.src.op("li %s, %d" % (x(counter), rng.randint(1, 4)), self.auto())
        self.src.label(top)
        for _ in range(rng.randint(1, 3)):
            rng.choice([self.alu, self.muldiv, self.load_store, self.compressed_load_store])(inner)
        self.src.op("addi %s, %s, -1" % (x(counter), x(counter)), self.auto())
        if counter in COMPRESSED and rng.random() < 0.5:
            self.src.op("c.bnez %s, %s" % (x(counter), top), True)
        else:
            self.src.op("bnez %s, %s" % (x(counter), top), self.auto())

    def body(self, length):
        groups = [(self.alu, 30), (self.muldiv, 12), (self.compressed_alu, 10), (self.load_store, 14),
                  (self.compressed_load_store, 8), (self.atomic, 4), (self.branch, 10), (self.indirect_jump, 3),
                  (self.loop, 3), (self.stack_pointer, 2), (self.zero_destination, 2), (self.far_branch, 1)]
        funcs = [g for g, _ in groups]
        weights = [w for _, w in groups]
        for _ in range(length):
            self.rng.choices(funcs, weights)[0]()


def sequence_seed(base, program, index):
    return random.Random("%d:%d:%d" % (base, program, index)).getrandbits(32)


def write_program(path, base_seed, program, count):
    rng = random.Random("%d:%d:data" % (base_seed, program))
    src = Source()
    src.raw("# Random instruction sequences, program %d of base seed %d (generated)." % (program, base_seed))
    src.raw("    .option norelax")
    src.raw("    .section .text.start, \"ax\"")
    src.raw("    .globl _start")
    src.label("_start")
    src.op("j main")
    src.raw("    .word 0x%08x, dump, %d, %d, finish, trap, buffer" % (MAGIC, BLOCK_SIZE, count))
    src.label("trap")
    src.op("j trap")
    src.label("main")
    src.op("la s0, buffer")
    src.op("mv sp, s0")
    src.op("la tp, dump")
    for index in range(count):
        seed = sequence_seed(base_seed, program, index)
        seq_rng = random.Random(seed)
        src.raw("# sequence %d seed %d" % (index, seed))
        seq = Sequence(seq_rng, src, "%d_%d" % (program, index))
        for r in WRITABLE:
            src.op("li %s, 0x%x" % (x(r), seq.value()), True)
        seq.body(seq_rng.randint(20, 60))
        src.raw("# end of sequence %d" % index)
        src.mode(False)
        for r in range(1, 32):
            src.op("sw %s, %d(tp)" % (x(r), 4 * (r - 1)))
        for word in range(BUFFER_SIZE // 4):
            src.op("lw t0, %d(s0)" % (4 * word))
            src.op("sw t0, %d(tp)" % (124 + 4 * word))
        src.op("addi tp, tp, %d" % BLOCK_SIZE)
    # write(1, dump, size) until all is written, then exit(0).
    src.mode(False)
    src.op("la a1, dump")
    src.op("li a2, %d" % (BLOCK_SIZE * count))
    src.label(".Lwrite")
    src.op("li a0, 1")
    src.op("li a7, 64")
    src.label("finish")
    src.op("ecall")
    src.op("blez a0, .Lfailed")
    src.op("add a1, a1, a0")
    src.op("sub a2, a2, a0")
    src.op("bnez a2, .Lwrite")
    src.op("li a0, 0")
    src.op("j .Lexit")
    src.label(".Lfailed")
    src.op("li a0, 1")
    src.label(".Lexit")
    src.op("li a7, 93")
    src.op("ecall")
    src.raw("    .data")
    src.raw("    .balign 4")
    src.label("buffer")
    data = [rng.getrandbits(8) for _ in range(BUFFER_SIZE)]
    for row in range(0, BUFFER_SIZE, 16):
        src.raw("    .byte " + ", ".join("0x%02x" % b for b in data[row:row + 16]))
    src.raw("    .bss")
    src.raw("    .balign 4")
    src.label("dump")
    src.raw("    .space %d" % (BLOCK_SIZE * count))
    text = "\n".join(src.lines) + "\n"
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder for the programs diff_<n>.S")
    parser.add_argument("--programs", type=int, required=True)
    parser.add_argument("--sequences", type=int, required=True, help="sequences per program")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.programs < 1 or args.sequences < 1:
        parser.error("--programs and --sequences must be at least 1")
    os.makedirs(args.out, exist_ok=True)
    for program in range(args.programs):
        write_program(os.path.join(args.out, "diff_%02d.S" % program), args.seed, program, args.sequences)
    return 0


if __name__ == "__main__":
    sys.exit(main())
