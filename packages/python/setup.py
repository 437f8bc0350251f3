"""The wheel holds a native library but no Python extension module: it is
installed as platform-specific and tagged py3-none-PLATFORM, with the
platform that build-wheel gives bdist_wheel, for any Python 3."""
from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


class library_distribution(Distribution):
    def has_ext_modules(self):
        return True


class library_wheel(bdist_wheel):
    def get_tag(self):
        return "py3", "none", super().get_tag()[2]


setup(distclass=library_distribution, cmdclass={"bdist_wheel": library_wheel})
