#!/usr/bin/env python3
# Draws the viewer's 16x16 item and tool icons as PNG files (run in this folder).
import math, struct, zlib

N = 16

def png(path, px):
    raw = b''.join(b'\0' + bytes(sum((px[y][x] for x in range(N)), ())) for y in range(N))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

def canvas():
    return [[(0, 0, 0, 0)] * N for _ in range(N)]

def put(c, x, y, col):
    if 0 <= x < N and 0 <= y < N:
        c[y][x] = col

def rect(c, x0, y0, x1, y1, col, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            if edge:
                put(c, x, y, col)
            elif fill:
                put(c, x, y, fill)

def line(c, x0, y0, x1, y1, col):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        put(c, round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), col)

def poly(c, pts, col):
    for a, b in zip(pts, pts[1:]):
        line(c, *a, *b, col)

BLACK, WHITE, RED, BLUE = (30, 30, 30, 255), (255, 255, 255, 255), (200, 30, 30, 255), (30, 80, 200, 255)
GREEN, GREY, ORANGE = (20, 150, 40, 255), (120, 120, 120, 255), (240, 140, 0, 255)

def calendar(bars):
    c = canvas()
    rect(c, 1, 2, 14, 14, BLACK, WHITE)
    rect(c, 1, 2, 14, 4, RED, RED)
    for i in range(bars):
        rect(c, 3 + (i % 3) * 4, 6 + (i // 3) * 4, 4 + (i % 3) * 4, 7 + (i // 3) * 4, BLUE, BLUE)
    return c

def clock(hand):
    c = canvas()
    for a in range(64):
        t = a * 2 * math.pi / 64
        put(c, round(7.5 + 6.5 * math.cos(t)), round(7.5 + 6.5 * math.sin(t)), BLACK)
    for y in range(N):
        for x in range(N):
            if (x - 7.5) ** 2 + (y - 7.5) ** 2 < 36:
                put(c, x, y, WHITE)
    line(c, 8, 8, 8, 3, BLACK)
    ends = {'h': (11, 8), 'm': (12, 11), 's': (4, 12)}
    line(c, 8, 8, *ends[hand], RED if hand == 's' else BLUE)
    return c

SPEC = [(0, 13), (2, 12), (4, 11), (5, 6), (6, 11), (8, 12), (9, 3), (10, 12), (12, 11), (13, 8), (14, 12), (15, 13)]

def spectrum(col=BLUE, dy=0, c=None):
    c = c or canvas()
    poly(c, [(x, y + dy) for x, y in SPEC], col)
    return c

def antenna(mark):
    c = canvas()
    line(c, 4, 2, 4, 15, BLACK)
    line(c, 1, 2, 4, 6, BLACK)
    line(c, 7, 2, 4, 6, BLACK)
    if mark == 'bar':
        rect(c, 10, 4, 12, 15, GREEN, GREEN)
    else:
        rect(c, 8, 8, 15, 15, BLUE, BLUE)
        # a letter hint: T for TETRA, D for DMR
        if mark == 'T':
            line(c, 9, 10, 14, 10, WHITE); line(c, 11, 10, 11, 14, WHITE); line(c, 12, 10, 12, 14, WHITE)
        else:
            line(c, 10, 10, 10, 14, WHITE); line(c, 10, 10, 12, 10, WHITE); line(c, 10, 14, 12, 14, WHITE)
            line(c, 13, 11, 13, 13, WHITE)
    return c

icons = {
    102: spectrum(),
    103: spectrum(GREY, -3, spectrum()),
    104: clock('s'), 105: clock('m'), 106: clock('h'),
    110: calendar(1), 111: calendar(3), 112: calendar(6),
    108: antenna('T'), 109: antenna('D'), 114: antenna('bar'),
}
c = spectrum(); rect(c, 8, 2, 10, 13, RED); icons[107] = c
c = canvas(); line(c, 7, 15, 7, 4, BLACK); line(c, 3, 15, 7, 4, BLACK); line(c, 11, 15, 7, 4, BLACK)
for r in (2, 4):
    for a in range(-6, 7):
        t = math.pi * a / 16
        put(c, round(7 + r * 1.5 * math.sin(t)), round(4 - r * math.cos(t)), RED)
icons[113] = c
c = spectrum(GREY, -4); spectrum(GREY, -2, c); spectrum(ORANGE, 0, c); icons[116] = c
c = canvas(); rect(c, 0, 0, 0, 15, BLACK); rect(c, 0, 15, 15, 15, BLACK)
poly(c, [(1, 9), (3, 8), (5, 10), (7, 5), (9, 7), (11, 6), (13, 9), (15, 4)], BLUE); icons[117] = c
c = canvas(); rect(c, 1, 1, 14, 14, RED, (255, 230, 0, 255)); line(c, 7, 4, 7, 9, BLACK); line(c, 8, 4, 8, 9, BLACK)
rect(c, 7, 11, 8, 12, BLACK, BLACK); icons[118] = c
c = canvas()
for y in range(1, 15):
    for x in range(1, 15):
        v = (x * 37 + y * 53) % 7
        put(c, x, y, [(0, 0, 80, 255), (0, 0, 150, 255), (255, 255, 0, 255), (250, 0, 0, 255)][min(v, 3)] if v < 4 or x in (5, 6, 10) else (0, 0, 60, 255))
icons[119] = c
c = canvas()
for x in range(N):
    for y in range(N):
        d = abs(y - SPEC[min(x * len(SPEC) // N, len(SPEC) - 1)][1])
        if d < 4:
            put(c, x, y, [(250, 0, 0, 255), (255, 160, 0, 255), (255, 255, 0, 255), (0, 120, 255, 255)][d])
icons[120] = c

for n, c in icons.items():
    png('%d.png' % n, c)
