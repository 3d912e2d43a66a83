"""What the python3 process tests share: failures noted as they come (each
printed at once), a run of the cases in which a crash of a case is its
failure, and the summary and exit code."""
FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def run(cases):
    """Runs each case; 1 when anything failed, else 0, after the summary."""
    for case in cases:
        try:
            case()
        except Exception as e:  # a crash of the check is a failure of its case
            fail(f"{case.__name__}: {type(e).__name__}: {e}")
    return summary()


def summary():
    print(f"{len(FAILURES)} failures" if FAILURES else "ok")
    return 1 if FAILURES else 0
