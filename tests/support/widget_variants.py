"""The widget fixtures the surface's frame tests present, and the changed
trees they present after each so that the runtime sends patches."""
import json
import os


def readable_fixtures(folder):
    """The fixtures of `folder` a tree can be read from (not the refused_*
    refusal cases), by name."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".json") and not n.startswith("refused_"))
    return [os.path.join(folder, n) for n in names]


def first_text(node):
    """The first widget (pre-order) with a non-empty "text", or None."""
    if isinstance(node, dict):
        if isinstance(node.get("text"), str) and node["text"]:
            return node
        for child in node.get("children", []) or []:
            found = first_text(child)
            if found is not None:
                return found
    return None


def variants(path, folder):
    """The tree with its first text changed, and with its root's last child
    dropped (each the tree itself when it has no such thing), written into
    `folder`; their paths."""
    tree = json.load(open(path))
    texted = json.loads(json.dumps(tree))
    node = first_text(texted)
    if node is not None:
        node["text"] = node["text"][::-1] + "!"
    dropped = json.loads(json.dumps(tree))
    if isinstance(dropped.get("children"), list) and len(dropped["children"]) > 1:
        dropped["children"].pop()
    base = os.path.splitext(os.path.basename(path))[0]
    out = []
    for suffix, t in (("texted", texted), ("dropped", dropped)):
        p = os.path.join(folder, f"{base}-{suffix}.json")
        json.dump(t, open(p, "w"))
        out.append(p)
    return out
