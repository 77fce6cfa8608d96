"""The seeded plan of the simulated internet: every player's access link.

Player i's link depends only on the seed and i, so a crowd of 20 is the first
20 players of a crowd of 50, and every client meets the same links. Whether
player i sits behind NAT depends on the seed, i and the NAT share only; every
second NATed home's router speaks UPnP IGD and NAT-PMP.
"""
import random

# One-way delay of a residential access link (ms), its jitter as a share of
# it, and the caps (bytes per second).
DELAY_MS = (5, 75)
JITTER_SHARE = 0.1
DOWN = (2_000_000, 10_000_000)
UP = (500_000, 2_000_000)

# The publisher's and the seeder's links: a data centre's.
SERVER_DELAY_MS = 5
SERVER_CAP = 100_000_000


def player_link(seed, i, loss_pct):
    r = random.Random(f"link:{seed}:{i}")
    delay = round(r.uniform(*DELAY_MS), 1)
    return {
        "i": i,
        "delay_ms": delay,
        "jitter_ms": round(delay * JITTER_SHARE * r.random(), 1),
        "loss_pct": loss_pct,
        # Residential caps: spread over a factor of five, upload far below download.
        "down": int(r.uniform(*DOWN)) // 1000 * 1000,
        "up": int(r.uniform(*UP)) // 1000 * 1000,
    }


def make(seed, n, nat_share, loss_pct):
    players = [player_link(seed, i, loss_pct) for i in range(1, n + 1)]
    # The NATed players: a seeded choice of round(share * n), the same for every client.
    order = list(range(n))
    random.Random(f"nat:{seed}:{n}").shuffle(order)
    natted = sorted(order[: round(nat_share * n)])
    for k, idx in enumerate(natted):
        players[idx]["nat"] = True
        players[idx]["upnp"] = k % 2 == 0
    for p in players:
        p.setdefault("nat", False)
        p.setdefault("upnp", False)
    return {"seed": seed, "n": n, "nat_share": nat_share, "loss_pct": loss_pct,
            "server_delay_ms": SERVER_DELAY_MS, "players": players}
